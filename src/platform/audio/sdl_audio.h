#pragma once
// The device backends of the audio kind, on SDL2: an output that mixes the
// voices in the device callback, and capture devices that fill microphone clips.
// Both are made through open(), which returns nullptr and a reason when SDL has
// no usable device.

#include <memory>
#include <string>

#include <SDL.h>

#include "platform/audio.h"

namespace zk {

class SdlAudioOutput : public AudioOutput {
public:
    static std::unique_ptr<SdlAudioOutput> open(std::string& error);
    ~SdlAudioOutput() override;

    void advance(double) override {}  // the device's clock moves the voices
    bool isDevice() const override { return true; }
    int deviceFrequency() const { return spec_.freq; }

private:
    SdlAudioOutput() = default;
    static void callback(void* self, Uint8* stream, int len);

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
};

class SdlMicrophone : public Microphone {
public:
    static std::unique_ptr<SdlMicrophone> open(std::string& error);
    ~SdlMicrophone() override;

    std::vector<std::string> devices() const override { return devices_; }
    std::shared_ptr<AudioClip> start(const std::string& device, bool loop, int lengthSec, int frequency) override;
    std::size_t position(const std::string& device) override;
    void end(const std::string& device) override;
    bool isRecording(const std::string& device) override;
    void advance(double) override;

private:
    struct Capture;
    SdlMicrophone() = default;
    std::string resolve(const std::string& device) const;
    static void callback(void* capture, Uint8* stream, int len);
    static void drain(Capture& capture);

    std::vector<std::string> devices_;
    std::map<std::string, std::unique_ptr<Capture>> captures_;
};

}  // namespace zk
