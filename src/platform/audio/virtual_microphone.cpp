/*
 * Acts as a microphone whose input is a sound file or silence, driven by the time passed to
 * advance(). The constructor mixes the file down to mono; advance() adds up each recording's time,
 * and fill() writes the frames that are due, taking them from inputAt(). Each recording hears the
 * input from its beginning, and a finished one stays listed until end() or a new start() on its
 * device.
 */
#include <algorithm>
#include <cmath>

#include "platform/audio.h"
#include "platform/audio/sound_file.h"
#include "platform/log.h"

namespace zk {

VirtualMicrophone::VirtualMicrophone(std::vector<std::string> deviceNames, std::optional<std::string> wavPath)
    : devices_(std::move(deviceNames)) {
    if (!wavPath) return;
    audio::SoundFileData sound;
    std::string error;
    if (!audio::readSoundFile(*wavPath, sound, error)) {
        inputError_ = error;
        logError("Microphone input: " + error + "; the microphone hears silence");
        return;
    }
    input_.resize(sound.frames);
    for (std::size_t f = 0; f < sound.frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < sound.channels; ++c) sum += sound.values[f * sound.channels + c];
        // The mean of the channels: 0.2 and 0.6 give 0.4.
        input_[f] = sum / static_cast<float>(sound.channels);
    }
    inputRate_ = sound.frequency;
}

std::string VirtualMicrophone::resolve(const std::string& device) const {
    if (device.empty()) return devices_.empty() ? std::string() : devices_.front();
    return std::find(devices_.begin(), devices_.end(), device) != devices_.end() ? device : std::string();
}

std::shared_ptr<AudioClip> VirtualMicrophone::start(const std::string& device, bool loop, int lengthSec,
                                                    int frequency) {
    const std::string name = resolve(device);
    if (name.empty()) {
        logError("Microphone: no device named \"" + device + "\"");
        return nullptr;
    }
    if (lengthSec <= 0 || frequency <= 0) {
        logError("Microphone: the length and frequency of a recording must be greater than zero");
        return nullptr;
    }
    auto clip = AudioClip::create("Microphone", static_cast<std::size_t>(lengthSec) * frequency, 1, frequency);
    if (!clip) return nullptr;
    // Replaces a recording already listed for this device; its clip stays with whoever holds it
    // but gets no more sound.
    recordings_[name] = Recording{clip, loop};
    return clip;
}

float VirtualMicrophone::inputAt(double seconds) const {
    if (input_.empty()) return 0.0f;
    const double x = seconds * inputRate_;
    const auto i0 = static_cast<std::size_t>(x);
    // Past the end of the input there is silence, even for a looping recording.
    if (i0 >= input_.size()) return 0.0f;
    const float a = input_[i0];
    const float b = i0 + 1 < input_.size() ? input_[i0 + 1] : a;
    // With an 8000 Hz input recorded at 16000 Hz, frame 3 gives x = 1.5, halfway between samples 1
    // and 2.
    return a + (b - a) * static_cast<float>(x - static_cast<double>(i0));
}

// Works from the total time, not the last step, so rounding does not pile up: at 16000 Hz and 60
// steps a second the first targets are 266, 533 and 800.
void VirtualMicrophone::fill(Recording& rec) {
    const std::size_t clipFrames = rec.clip->lengthFrames();
    const int rate = rec.clip->frequency();
    // The small margin keeps a sum of frame times such as 60 x (1/60) from
    // landing one frame short of a whole second.
    auto target = static_cast<std::size_t>(std::floor(rec.elapsed * rate + 1e-6));
    if (!rec.loop) target = std::min(target, clipFrames);
    std::vector<float> run;
    while (rec.framesDone < target) {
        const std::size_t at = rec.framesDone % clipFrames;
        // A run stops at the clip's end, so a loop wraps by writing the rest from frame 0 on the
        // next pass.
        const std::size_t n = std::min(target - rec.framesDone, clipFrames - at);
        run.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            run[k] = inputAt(static_cast<double>(rec.framesDone + k) / rate);
        rec.clip->setData(run.data(), n, at);
        rec.framesDone += n;
    }
    if (!rec.loop && rec.framesDone >= clipFrames) rec.recording = false;
}

void VirtualMicrophone::advance(double seconds) {
    for (auto& [name, rec] : recordings_) {
        if (!rec.recording) continue;
        rec.elapsed += seconds;
        fill(rec);
    }
}

std::size_t VirtualMicrophone::position(const std::string& device) {
    auto it = recordings_.find(resolve(device));
    // Finished and unknown recordings both read as 0, so isRecording() is needed to tell them from
    // one that has just begun.
    if (it == recordings_.end() || !it->second.recording) return 0;
    return it->second.framesDone % it->second.clip->lengthFrames();
}

// An unknown device resolves to an empty name, under which start() stores nothing, so the erase
// then has no effect.
void VirtualMicrophone::end(const std::string& device) { recordings_.erase(resolve(device)); }

bool VirtualMicrophone::isRecording(const std::string& device) {
    auto it = recordings_.find(resolve(device));
    return it != recordings_.end() && it->second.recording;
}

}  // namespace zk
