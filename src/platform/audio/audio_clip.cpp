/*
 * Holds a clip's samples as one interleaved float array and copies ranges in and out of it under
 * the clip's mutex. create() is the gate: it checks the sizes before the constructor allocates,
 * and the array is silent until setData() fills it. Ranges mix two units, since offsets count
 * frames while counts are single values.
 */
#include <algorithm>
#include <limits>

#include "platform/audio.h"
#include "platform/log.h"

namespace zk {

std::shared_ptr<AudioClip> AudioClip::create(const std::string& name, std::size_t lengthFrames, int channels,
                                             int frequency, bool stream) {
    if (lengthFrames == 0) {
        logError("AudioClip \"" + name + "\": length must be greater than zero");
        return nullptr;
    }
    if (channels <= 0 || frequency <= 0) {
        logError("AudioClip \"" + name + "\": channels and frequency must be greater than zero");
        return nullptr;
    }
    // Refuse sizes whose value count would overflow or not fit in a vector.
    constexpr std::size_t kMaxValues = std::size_t{1} << 34;
    // Dividing the limit instead of multiplying the length keeps the check itself from
    // overflowing. With two channels the limit is 2^33 frames.
    if (lengthFrames > kMaxValues / static_cast<std::size_t>(channels)) {
        logError("AudioClip \"" + name + "\": too long");
        return nullptr;
    }
    return std::shared_ptr<AudioClip>(new AudioClip(name, lengthFrames, channels, frequency, stream));
}

AudioClip::AudioClip(std::string name, std::size_t lengthFrames, int channels, int frequency, bool stream)
    : name_(std::move(name)),
      lengthFrames_(lengthFrames),
      channels_(channels),
      frequency_(frequency),
      stream_(stream),
      data_(lengthFrames * static_cast<std::size_t>(channels), 0.0f) {}

namespace {
// Checks in an order that cannot wrap: the offset is compared in frames before it is multiplied,
// and total - offset is taken only once offset <= total. A stereo clip of 100 frames has 200
// values, so offset 90 becomes 180 and at most 20 values fit. Channels must not be zero, which
// create() ensures.
bool rangeFits(std::size_t offsetFrames, std::size_t count, int channels, std::size_t total) {
    std::size_t offset = offsetFrames;
    if (offset > total / static_cast<std::size_t>(channels)) return false;
    offset *= static_cast<std::size_t>(channels);
    return count <= total - offset;
}
}  // namespace

bool AudioClip::getData(float* out, std::size_t count, std::size_t offsetFrames) const {
    std::lock_guard lock(mutex_);
    // A range that does not fit fails as a whole; nothing is shortened to the end or partly
    // copied.
    if (!rangeFits(offsetFrames, count, channels_, data_.size())) {
        logError("AudioClip \"" + name_ + "\": cannot read " + std::to_string(count) + " values at frame " +
                 std::to_string(offsetFrames) + " of " + std::to_string(lengthFrames_));
        return false;
    }
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offsetFrames * channels_), count, out);
    return true;
}

bool AudioClip::setData(const float* in, std::size_t count, std::size_t offsetFrames) {
    std::lock_guard lock(mutex_);
    if (!rangeFits(offsetFrames, count, channels_, data_.size())) {
        logError("AudioClip \"" + name_ + "\": cannot write " + std::to_string(count) + " values at frame " +
                 std::to_string(offsetFrames) + " of " + std::to_string(lengthFrames_));
        return false;
    }
    std::copy_n(in, count, data_.begin() + static_cast<std::ptrdiff_t>(offsetFrames * channels_));
    return true;
}

std::vector<float> AudioClip::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

AudioClip::LoadState AudioClip::loadState() const {
    std::lock_guard lock(mutex_);
    return loadState_;
}

bool AudioClip::loadData() {
    std::lock_guard lock(mutex_);
    return loadState_ == LoadState::Loaded;
}

}  // namespace zk
