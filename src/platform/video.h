#pragma once
// The video player kind: a source (a URL to stream or a local file), prepare, play,
// stop and the component's enabled flag; and the full-screen movie playback request.
// Frames are not decoded yet: the player keeps the state the system drives and reads.

#include <string>
#include <vector>

#include "platform/scene.h"

namespace zk {

class TypeRegistry;

class VideoPlayer : public Component {
public:
    enum class Source { Url = 0, File = 1 };

    Source source = Source::Url;
    std::string url;  // the URL, or the file path for a File source
    bool playOnAwake = true;
    bool isLooping = false;

    void SetUrl(const std::string& value);
    void SetFile(const std::string& path);
    // Checks the source: a file that exists, or an http(s) URL; false (logged) otherwise.
    void Prepare();
    bool isPrepared() const { return prepared_; }
    // Prepares first when needed; plays only a prepared source.
    void Play();
    void Stop();
    bool isPlaying() const { return playing_; }

    void onEnable() override;
    void onDisable() override;
    static void describe(TypeBuilder<VideoPlayer>& t);

private:
    void sourceChanged();

    bool prepared_ = false;
    bool playing_ = false;
};

// Full-screen movie playback of a file or URL. Requests are recorded for tests and scenarios.
void PlayFullScreenMovie(const std::string& path);
const std::vector<std::string>& fullScreenMovieRequests();
void clearFullScreenMovieRequests();

void register_video(TypeRegistry& registry);

}  // namespace zk
