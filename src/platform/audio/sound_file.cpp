#include "platform/audio/sound_file.h"

#include <sndfile.h>

namespace zk::audio {

bool readSoundFile(const std::string& path, SoundFileData& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "Cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        error = "Cannot read " + path + ": bad channel count or sample rate";
        return false;
    }
    // Read in blocks until the end instead of trusting the frame count of the
    // header, so a header that claims more than the file holds cannot make us
    // allocate for it.
    out = SoundFileData{};
    out.channels = info.channels;
    out.frequency = info.samplerate;
    constexpr sf_count_t kBlockFrames = 16384;
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * info.channels);
    for (;;) {
        sf_count_t got = sf_readf_float(file, block.data(), kBlockFrames);
        if (got <= 0) break;
        out.values.insert(out.values.end(), block.begin(), block.begin() + got * info.channels);
    }
    int err = sf_error(file);
    std::string errText = err ? sf_strerror(file) : "";
    sf_close(file);
    if (err) {
        error = "Cannot decode " + path + ": " + errText;
        return false;
    }
    out.frames = out.values.size() / static_cast<std::size_t>(out.channels);
    if (out.frames == 0) {
        error = "Cannot load " + path + ": the file holds no audio";
        return false;
    }
    return true;
}

}  // namespace zk::audio
