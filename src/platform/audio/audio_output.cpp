/*
 * Mixes the playing voices into one interleaved float buffer, or just moves their play positions
 * without making sound. The voices of one output share its mutex, so control calls cannot change a
 * voice halfway through a render() on another thread. A voice has one main clip with a position,
 * plus a list of one-shots that play over it and vanish when they end. Positions count clip frames
 * as doubles. Both advanceVoices() and render() move them, so using both for the same span would
 * pass the time twice.
 */
#include <algorithm>
#include <cmath>

#include "platform/audio.h"
#include "platform/log.h"

namespace zk {

// Voices are held weakly: one lives as long as its user keeps it, and the loops over this list
// skip expired entries.
struct Voice::Shared {
    std::mutex mutex;
    std::vector<std::weak_ptr<Voice>> voices;
};

namespace {

// Moves a play position (in frames) by delta; false once it has run off the clip
// (a looping position wraps instead).
bool movePosition(double& pos, double delta, std::size_t frames, bool loop) {
    pos += delta;
    const double length = static_cast<double>(frames);
    if (pos >= 0.0 && pos < length) return true;
    if (loop) {
        // fmod keeps the sign, so a backward step needs the extra length. In a clip of 100 frames,
        // 98 + 5 wraps to 3, while 2 - 5 gives -3 and then 97.
        pos = std::fmod(pos, length);
        if (pos < 0.0) pos += length;
        return true;
    }
    pos = 0.0;
    return false;
}

// Adds the clip, from pos on, to an interleaved buffer at `gain`, resampling
// linearly by `step` clip frames per output frame. Returns whether it still plays.
bool mixClip(const AudioClip& clip, double& pos, double step, bool loop, float gain, float* out, std::size_t frames,
             int outChannels) {
    const int clipChannels = clip.channels();
    const std::size_t clipFrames = clip.lengthFrames();
    bool playing = true;
    clip.read([&](const float* values, std::size_t) {
        for (std::size_t k = 0; k < frames && playing; ++k) {
            // pos must lie inside the clip here; movePosition() and setTime() keep it there. From
            // position 0 at step 0.5, every second output frame falls halfway between i0 and i1.
            const auto i0 = static_cast<std::size_t>(pos);
            std::size_t i1 = i0 + 1;
            // The frame after the last is the first when looping, which joins the two ends;
            // otherwise the last frame is held, so nothing is read past the array.
            if (i1 >= clipFrames) i1 = loop ? 0 : i0;
            const float frac = static_cast<float>(pos - static_cast<double>(i0));
            const float* a = values + i0 * clipChannels;
            const float* b = values + i1 * clipChannels;
            float* o = out + k * outChannels;
            // Stereo into mono averages both sides. Other layouts repeat or drop channels: a mono
            // clip feeds each output channel, and a six-channel clip in stereo is heard through
            // its first two only.
            if (clipChannels == 2 && outChannels == 1) {
                o[0] += gain * 0.5f * ((a[0] + (b[0] - a[0]) * frac) + (a[1] + (b[1] - a[1]) * frac));
            } else {
                for (int c = 0; c < outChannels; ++c) {
                    const int src = c % clipChannels;
                    o[c] += gain * (a[src] + (b[src] - a[src]) * frac);
                }
            }
            playing = movePosition(pos, step, clipFrames, loop);
        }
    });
    return playing;
}

}  // namespace

// ---- Voice ----

void Voice::setClip(std::shared_ptr<AudioClip> clip) {
    std::lock_guard lock(shared_->mutex);
    clip_ = std::move(clip);
    // The old position may lie past the end of the new clip, so playback stops and rewinds; play()
    // must be called to hear the new one.
    playing_ = false;
    position_ = 0.0;
}

std::shared_ptr<AudioClip> Voice::clip() const {
    std::lock_guard lock(shared_->mutex);
    return clip_;
}

void Voice::play() {
    std::lock_guard lock(shared_->mutex);
    position_ = 0.0;
    paused_ = false;
    playing_ = clip_ != nullptr;
}

void Voice::playOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip) {
        logError("playOneShot was called without a clip");
        return;
    }
    std::lock_guard lock(shared_->mutex);
    // One-shots pause and stop with the voice but leave its main clip and position alone.
    oneShots_.push_back(OneShot{std::move(clip), 0.0, volumeScale});
}

void Voice::pause() {
    std::lock_guard lock(shared_->mutex);
    paused_ = true;
}

void Voice::unpause() {
    std::lock_guard lock(shared_->mutex);
    paused_ = false;
}

void Voice::stop() {
    std::lock_guard lock(shared_->mutex);
    playing_ = false;
    paused_ = false;
    position_ = 0.0;
    oneShots_.clear();
}

bool Voice::isPlaying() const {
    std::lock_guard lock(shared_->mutex);
    return !paused_ && (playing_ || !oneShots_.empty());
}

bool Voice::isPaused() const {
    std::lock_guard lock(shared_->mutex);
    return paused_;
}

double Voice::time() const {
    std::lock_guard lock(shared_->mutex);
    return clip_ ? position_ / clip_->frequency() : 0.0;
}

void Voice::setTime(double seconds) {
    std::lock_guard lock(shared_->mutex);
    if (!clip_) return;
    const double frames = static_cast<double>(clip_->lengthFrames());
    // nextafter gives the largest double below the clip's length, so seeking past the end lands
    // inside the last frame instead of one past it.
    position_ = std::clamp(seconds * clip_->frequency(), 0.0, std::nextafter(frames, 0.0));
}

double Voice::position() const {
    std::lock_guard lock(shared_->mutex);
    return position_;
}

float Voice::pitch() const {
    std::lock_guard lock(shared_->mutex);
    return pitch_;
}

void Voice::setPitch(float pitch) {
    std::lock_guard lock(shared_->mutex);
    pitch_ = pitch;
}

float Voice::volume() const {
    std::lock_guard lock(shared_->mutex);
    return volume_;
}

void Voice::setVolume(float volume) {
    std::lock_guard lock(shared_->mutex);
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

bool Voice::loop() const {
    std::lock_guard lock(shared_->mutex);
    return loop_;
}

void Voice::setLoop(bool loop) {
    std::lock_guard lock(shared_->mutex);
    loop_ = loop;
}

// ---- AudioOutput ----

AudioOutput::AudioOutput() : shared_(std::make_shared<Voice::Shared>()) {}

AudioOutput::~AudioOutput() = default;

std::shared_ptr<Voice> AudioOutput::createVoice() {
    std::shared_ptr<Voice> voice(new Voice(shared_));
    std::lock_guard lock(shared_->mutex);
    // Sweeping here keeps the list from growing as voices come and go.
    std::erase_if(shared_->voices, [](const std::weak_ptr<Voice>& v) { return v.expired(); });
    shared_->voices.push_back(voice);
    return voice;
}

void AudioOutput::advanceVoices(double seconds) {
    std::lock_guard lock(shared_->mutex);
    for (auto& weak : shared_->voices) {
        auto voice = weak.lock();
        if (!voice || voice->paused_) continue;
        const double pitch = voice->pitch_;
        if (voice->playing_ && voice->clip_) {
            // A clip at 44100 Hz with pitch 2 moves 44100 frames in half a second.
            voice->playing_ = movePosition(voice->position_, seconds * voice->clip_->frequency() * pitch,
                                           voice->clip_->lengthFrames(), voice->loop_);
        }
        std::erase_if(voice->oneShots_, [&](Voice::OneShot& shot) {
            return !movePosition(shot.position, seconds * shot.clip->frequency() * pitch, shot.clip->lengthFrames(),
                                 false);
        });
    }
}

void AudioOutput::render(float* out, std::size_t frames, int channels, int frequency) {
    // Cleared first because mixClip() adds to what is in the buffer.
    std::fill_n(out, frames * static_cast<std::size_t>(channels), 0.0f);
    if (frequency <= 0 || channels <= 0) return;
    std::lock_guard lock(shared_->mutex);
    for (auto& weak : shared_->voices) {
        auto voice = weak.lock();
        if (!voice || voice->paused_) continue;
        const double pitch = voice->pitch_;
        if (voice->playing_ && voice->clip_) {
            // Clip frames per output frame: a 24000 Hz clip at pitch 1 in a 48000 Hz output gives
            // 0.5, and pitch 2 gives 1.
            const double step = voice->clip_->frequency() * pitch / frequency;
            voice->playing_ = mixClip(*voice->clip_, voice->position_, step, voice->loop_, voice->volume_, out, frames,
                                      channels);
        }
        // The predicate does the mixing too; erase_if calls it once per shot, so each is mixed
        // once and dropped when it has ended.
        std::erase_if(voice->oneShots_, [&](Voice::OneShot& shot) {
            const double step = shot.clip->frequency() * pitch / frequency;
            return !mixClip(*shot.clip, shot.position, step, false, voice->volume_ * shot.volumeScale, out, frames,
                            channels);
        });
    }
}

}  // namespace zk
