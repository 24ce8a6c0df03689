#pragma once
// SaveWavAudio: stores an audio clip as a 16-bit PCM WAV file (44-byte RIFF
// header, then the samples) and cuts the silence off the ends of a recording.
// Class-level operations only, called on the frame thread by the save routine.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace zk {

// A file opened for writing (created, or emptied if it exists). Every failure
// throws std::system_error carrying the OS error; the destructor closes quietly.
class WavFileStream {
public:
    explicit WavFileStream(const std::string& path);
    ~WavFileStream();
    WavFileStream(WavFileStream&& other) noexcept;
    WavFileStream& operator=(WavFileStream&&) = delete;
    WavFileStream(const WavFileStream&) = delete;
    WavFileStream& operator=(const WavFileStream&) = delete;

    void write(const void* data, std::size_t size);
    void seek(std::uint64_t offset);
    std::uint64_t position() const;
    std::uint64_t length() const;
    // Closes and reports a failure that only shows at close.
    void close();
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    int fd_ = -1;
};

class SaveWavAudio {
public:
    static constexpr int HEADER_SIZE = 44;

    // The application's persistent data folder; relative names given to Save
    // land in its "VoiceMsgs" folder. Set once at start by whoever owns the
    // folders. Save of a relative name throws std::logic_error while unset.
    static void setPersistentDataPath(std::string path);
    static const std::string& persistentDataPath();

    // Writes the clip to `filename` (".wav" appended unless it already ends in
    // it, in any letter case). The file is written under a temporary name beside
    // the target and renamed over it once complete, so a failure leaves the
    // previous file as it was. Failures are thrown (std::filesystem_error,
    // std::system_error); the result is always true.
    static bool Save(const std::string& filename, const AudioClip& clip);

    // The steps of Save, in the order it calls them.
    static WavFileStream CreateEmpty(const std::string& filepath);
    static void ConvertAndWrite(WavFileStream& fileStream, const AudioClip& clip);
    static void WriteHeader(WavFileStream& fileStream, const AudioClip& clip);

    // Drops the values up to the first one louder than `min` and from the last
    // one louder than `min` on (that value included), and returns the rest as a
    // new clip named "TempClip". When nothing would be left, logs "Error: " and
    // the reason and returns nullptr. A value whose magnitude equals `min` is
    // silence. Multi-channel data is cut by whole frames (a frame is loud when
    // any of its values is). The list forms cut `samples` in place.
    static std::shared_ptr<AudioClip> TrimSilence(const AudioClip& clip, float min);
    static std::shared_ptr<AudioClip> TrimSilence(std::vector<float>& samples, float min, int channels, int hz);
    static std::shared_ptr<AudioClip> TrimSilence(std::vector<float>& samples, float min, int channels, int hz,
                                                  bool _3D, bool stream);

    // The 16-bit value written for a sample: clamped to -1..1 (NaN as 0), times
    // 32767 in single precision, truncated toward zero.
    static std::int16_t toPcm16(float value) {
        if (value != value) value = 0.0f;
        value = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
        return static_cast<std::int16_t>(value * 32767.0f);
    }
};

}  // namespace zk
