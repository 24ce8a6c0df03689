/*
 * Runs sound output and microphones on SDL2 devices, with the virtual ones as fallback when open()
 * fails. SDL calls both callbacks on its own threads: the output's renders voices straight into
 * the device buffer, while the microphone's only appends to Capture::pending. drain() moves those
 * samples into the clip on the thread that calls advance(), position(), isRecording() or end(), so
 * a recording progresses only when one of these is called. Devices are closed before the memory
 * their callbacks use goes away.
 */
#include "platform/audio/sdl_audio.h"

#include <algorithm>

#include "platform/log.h"

namespace zk {

// ---- output ----

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::open(std::string& error) {
    // SDL counts the starts of a subsystem, so the output and the microphone each hold their own,
    // and one can end without silencing the other.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput());
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // 1024 frames at 48000 Hz are about 21 ms of sound per callback.
    want.samples = 1024;
    want.callback = &SdlAudioOutput::callback;
    want.userdata = output.get();
    // No allowed changes: SDL converts to the device's own format for us.
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &output->spec_, 0);
    if (output->device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL opens devices paused, so the callback first runs after spec_, which it reads, has been
    // filled in.
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

SdlAudioOutput::~SdlAudioOutput() {
    // Closing waits for a running callback, so none runs on a half-destroyed output.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::callback(void* self, Uint8* stream, int len) {
    auto* output = static_cast<SdlAudioOutput*>(self);
    const int channels = output->spec_.channels;
    // len is in bytes: 8192 bytes of stereo floats are 8192 / (4 * 2) = 1024 frames.
    const auto frames = static_cast<std::size_t>(len) / (sizeof(float) * static_cast<std::size_t>(channels));
    output->render(reinterpret_cast<float*>(stream), frames, channels, output->spec_.freq);
}

std::unique_ptr<AudioOutput> createAudioOutput(bool wantDevice) {
    if (wantDevice) {
        std::string error;
        if (auto device = SdlAudioOutput::open(error)) return device;
        log("No audio output device (" + error + "); using the virtual audio output");
    }
    return std::make_unique<VirtualAudioOutput>();
}

// ---- microphone ----

struct SdlMicrophone::Capture {
    // Shared with the caller of start(), who can read the sound while the recording goes on.
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    bool recording = true;
    // 0 once closed, so that the destructor and end() do not close it again.
    SDL_AudioDeviceID device = 0;
    // Counts from the start without wrapping; the place in the clip is this modulo its length.
    std::size_t framesDone = 0;
    std::mutex mutex;             // guards pending, which the capture thread fills
    std::vector<float> pending;
};

std::unique_ptr<SdlMicrophone> SdlMicrophone::open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlMicrophone> mic(new SdlMicrophone());
    // The 1 asks for capture devices. SDL may return -1 when it cannot list them, which skips the
    // loop and ends as no device.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) mic->devices_.emplace_back(name);
    }
    if (mic->devices_.empty()) {
        error = "no capture device";
        mic.reset();  // its destructor quits the subsystem
        return nullptr;
    }
    return mic;
}

SdlMicrophone::~SdlMicrophone() {
    for (auto& [name, capture] : captures_) {
        // Closed here because captures_ is destroyed after this body, and a running callback would
        // still write to its Capture.
        if (capture->device) SDL_CloseAudioDevice(capture->device);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// An empty name means the first device, and an unknown one gives an empty string. start() refuses
// that, so no capture is stored under it and lookups find nothing.
std::string SdlMicrophone::resolve(const std::string& device) const {
    if (device.empty()) return devices_.empty() ? std::string() : devices_.front();
    return std::find(devices_.begin(), devices_.end(), device) != devices_.end() ? device : std::string();
}

void SdlMicrophone::callback(void* capture, Uint8* stream, int len) {
    auto* c = static_cast<Capture*>(capture);
    const auto* values = reinterpret_cast<const float*>(stream);
    std::lock_guard lock(c->mutex);
    c->pending.insert(c->pending.end(), values, values + static_cast<std::size_t>(len) / sizeof(float));
}

void SdlMicrophone::drain(Capture& c) {
    std::vector<float> got;
    {
        std::lock_guard lock(c.mutex);
        // Swapping keeps the lock short. It must also be released before the close below:
        // SDL_CloseAudioDevice waits for the callback, which may itself be waiting for this mutex.
        got.swap(c.pending);
    }
    const std::size_t clipFrames = c.clip->lengthFrames();
    std::size_t from = 0;
    while (from < got.size() && c.recording) {
        // The clip is mono, so values and frames are the same. In a clip of 48000 frames with
        // 47500 done, 1024 new values go in as 500 at the end and, if looping, 524 at the start;
        // otherwise the rest is dropped.
        const std::size_t at = c.framesDone % clipFrames;
        std::size_t n = std::min(got.size() - from, clipFrames - at);
        c.clip->setData(got.data() + from, n, at);
        from += n;
        c.framesDone += n;
        if (!c.loop && c.framesDone >= clipFrames) {
            c.recording = false;
            SDL_CloseAudioDevice(c.device);
            c.device = 0;
        }
    }
}

std::shared_ptr<AudioClip> SdlMicrophone::start(const std::string& device, bool loop, int lengthSec, int frequency) {
    const std::string name = resolve(device);
    if (name.empty()) {
        logError("Microphone: no device named \"" + device + "\"");
        return nullptr;
    }
    if (lengthSec <= 0 || frequency <= 0) {
        logError("Microphone: the length and frequency of a recording must be greater than zero");
        return nullptr;
    }
    // Ends an earlier recording on this device and closes it before the new open. If that open
    // fails, the earlier recording is still over.
    end(name);
    // The cast comes before the product, so a long recording does not overflow int.
    auto clip = AudioClip::create("Microphone", static_cast<std::size_t>(lengthSec) * frequency, 1, frequency);
    if (!clip) return nullptr;
    auto capture = std::make_unique<Capture>();
    capture->clip = clip;
    capture->loop = loop;
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &SdlMicrophone::callback;
    // The raw pointer stays valid because the Capture is on the heap; moving the unique_ptr into
    // the map does not move it.
    want.userdata = capture.get();
    SDL_AudioSpec have{};
    capture->device = SDL_OpenAudioDevice(name.c_str(), 1, &want, &have, 0);
    if (capture->device == 0) {
        logError("Microphone: cannot open \"" + name + "\": " + SDL_GetError());
        return nullptr;
    }
    SDL_PauseAudioDevice(capture->device, 0);
    captures_[name] = std::move(capture);
    return clip;
}

void SdlMicrophone::advance(double) {
    for (auto& [name, capture] : captures_) drain(*capture);
}

std::size_t SdlMicrophone::position(const std::string& device) {
    auto it = captures_.find(resolve(device));
    if (it == captures_.end()) return 0;
    drain(*it->second);
    return it->second->recording ? it->second->framesDone % it->second->clip->lengthFrames() : 0;
}

void SdlMicrophone::end(const std::string& device) {
    auto it = captures_.find(resolve(device));
    if (it == captures_.end()) return;
    if (it->second->device) {
        // Closed before the last drain, so that no callback runs any more and the tail it left in
        // pending can still reach the clip.
        SDL_CloseAudioDevice(it->second->device);
        it->second->device = 0;
    }
    drain(*it->second);
    captures_.erase(it);
}

bool SdlMicrophone::isRecording(const std::string& device) {
    auto it = captures_.find(resolve(device));
    if (it == captures_.end()) return false;
    // Only drain() notices that the clip is full, so it has to run before the flag is read.
    drain(*it->second);
    return it->second->recording;
}

std::unique_ptr<Microphone> createMicrophone(bool wantDevice, std::vector<std::string> virtualNames,
                                             std::optional<std::string> virtualInput) {
    if (wantDevice) {
        std::string error;
        if (auto device = SdlMicrophone::open(error)) return device;
        log("No microphone device (" + error + "); using the virtual microphone");
    }
    return std::make_unique<VirtualMicrophone>(std::move(virtualNames), std::move(virtualInput));
}

}  // namespace zk
