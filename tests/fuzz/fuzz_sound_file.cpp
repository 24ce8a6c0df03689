// A sound file (WAV and the other formats of the sound library): decoded whole, or refused
// with a reason.

#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "platform/audio/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zk::fuzz::MemoryFile file;
    zk::audio::SoundFileData sound;
    std::string error;
    if (!zk::audio::readSoundFile(file.hold(data, size), sound, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (sound.channels <= 0 || sound.frames == 0 || sound.values.size() != sound.frames * static_cast<std::size_t>(sound.channels))
        std::abort();
    return 0;
}
