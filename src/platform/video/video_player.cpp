#include "platform/video.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace zk {

namespace {

std::vector<std::string>& movieRequests() {
    static std::vector<std::string> requests;
    return requests;
}

bool isHttpUrl(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

void VideoPlayer::SetUrl(const std::string& value) {
    source = Source::Url;
    url = value;
    sourceChanged();
}

void VideoPlayer::SetFile(const std::string& path) {
    source = Source::File;
    url = path;
    sourceChanged();
}

void VideoPlayer::sourceChanged() {
    prepared_ = false;
    playing_ = false;
}

void VideoPlayer::Prepare() {
    const bool usable = source == Source::File ? files::exists(url) : isHttpUrl(url);
    prepared_ = usable;
    if (!usable) logError("VideoPlayer cannot prepare " + std::string(source == Source::File ? "file " : "URL ") + url);
    else if (playOnAwake && isActiveAndEnabled()) playing_ = true;
}

void VideoPlayer::Play() {
    if (!prepared_) Prepare();
    if (prepared_) playing_ = true;
}

void VideoPlayer::Stop() { playing_ = false; }

void VideoPlayer::onEnable() {
    if (playOnAwake && prepared_) playing_ = true;
}

void VideoPlayer::onDisable() { playing_ = false; }

void VideoPlayer::describe(TypeBuilder<VideoPlayer>& t) {
    t.field("source", &VideoPlayer::source)
        .field("url", &VideoPlayer::url)
        .field("playOnAwake", &VideoPlayer::playOnAwake)
        .field("isLooping", &VideoPlayer::isLooping)
        .property<bool>("isPrepared", [](const VideoPlayer& v) { return v.isPrepared(); }, nullptr)
        .property<bool>("isPlaying", [](const VideoPlayer& v) { return v.isPlaying(); }, nullptr)
        .op("Prepare", &VideoPlayer::Prepare)
        .op("Play", &VideoPlayer::Play)
        .op("Stop", &VideoPlayer::Stop);
}

void PlayFullScreenMovie(const std::string& path) {
    movieRequests().push_back(path);
}

const std::vector<std::string>& fullScreenMovieRequests() { return movieRequests(); }
void clearFullScreenMovieRequests() { movieRequests().clear(); }

void register_video(TypeRegistry& r) {
    r.enumeration<VideoPlayer::Source>("VideoPlayer.Source", {{"Url", VideoPlayer::Source::Url}, {"File", VideoPlayer::Source::File}});
    r.add<VideoPlayer>("VideoPlayer");
}

}  // namespace zk
