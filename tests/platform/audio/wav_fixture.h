/*
 * Interleaved values go in, and the number of frames is their count divided by the channels, so
 * pass whole frames only: 4 values with 2 channels make 2 frames. An unopenable path throws, which
 * fails the test at once.
 */
#pragma once
// Writes small WAV fixtures with libsndfile for the audio tests.

#include <sndfile.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace zk::test {

inline void writeWavFixture(const std::filesystem::path& path, const std::vector<float>& values, int channels,
                            int rate, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle after a failed open, so libsndfile is asked with null for its last open
    // error.
    if (!file) throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
    sf_writef_float(file, values.data(), static_cast<sf_count_t>(values.size() / channels));
    sf_close(file);
}

}  // namespace zk::test
