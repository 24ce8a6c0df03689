#include <filesystem>

#include "platform/audio.h"
#include "platform/audio/sound_file.h"

namespace zk {

std::shared_ptr<AudioClipRequest> AudioClipRequest::get(const std::string& url) {
    std::shared_ptr<AudioClipRequest> request(new AudioClipRequest(url));
    // Set before the checks because the work is synchronous, so each early return hands back a
    // finished request.
    request->done_ = true;

    static const std::string kScheme = "file://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) {
        request->error_ = "Unsupported URL \"" + url + "\": only file:// URLs can be loaded as audio clips";
        return request;
    }
    std::string path = url.substr(kScheme.size());
    if (path.empty() || path.front() != '/') {
        request->error_ = "Unsupported URL \"" + url + "\": a file:// URL must name an absolute path";
        return request;
    }
    std::error_code ec;
    // The error_code overloads report trouble through ec instead of throwing. A directory leaves
    // ec clear and gets "not a regular file".
    if (!std::filesystem::is_regular_file(path, ec)) {
        request->error_ = "Cannot load " + path + ": " + (ec ? ec.message() : std::string("not a regular file"));
        if (!std::filesystem::exists(path, ec)) request->error_ = "Cannot load " + path + ": file not found";
        return request;
    }

    audio::SoundFileData sound;
    std::string error;
    if (!audio::readSoundFile(path, sound, error)) {
        request->error_ = error;
        return request;
    }
    auto clip = AudioClip::create(std::filesystem::path(path).stem().string(), sound.frames, sound.channels,
                                  sound.frequency);
    if (!clip || !clip->setData(sound.values.data(), sound.values.size(), 0)) {
        request->error_ = "Cannot load " + path + ": the clip could not be made";
        return request;
    }
    request->clip_ = std::move(clip);
    return request;
}

}  // namespace zk
