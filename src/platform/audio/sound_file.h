#pragma once
// Reads a whole sound file (WAV and the other formats libsndfile knows) into
// interleaved floats; shared by the clip request and the virtual microphone.

#include <string>
#include <vector>

namespace zk::audio {

struct SoundFileData {
    std::vector<float> values;  // interleaved
    std::size_t frames = 0;
    int channels = 0;
    int frequency = 0;
};

// Returns false and sets `error` to a readable reason when the file cannot be
// opened or decoded, or holds no audio.
bool readSoundFile(const std::string& path, SoundFileData& out, std::string& error);

}  // namespace zk::audio
