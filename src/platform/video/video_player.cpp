/*
 * Plays a video on the material of the object's Renderer, with its sound on an audio voice.
 * Prepare() opens a stream whose worker reports back through the main thread, and pollStream()
 * turns the stream's state into flags and handler calls. While playing, onAfterFrame() advances
 * playTime_, shows the frame due at that time and moves decoded sound into the clip. playTime_ is
 * not wrapped when the video loops; the pass number of each frame tells the loops apart.
 */
#include "platform/video.h"

#include <algorithm>

#include "platform/audio.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/world.h"

namespace zk {

namespace {

// One value shared by all players. A stream is given it when it opens, while the waits on frames
// read it afresh.
double& networkTimeoutSeconds() {
    static double seconds = 10;
    return seconds;
}

// On the deterministic clock a wait for the worker may last this much longer than the
// network timeout before the frame loop goes on without the frame.
constexpr double kWaitSlackSeconds = 2;

}  // namespace

// Zero and negative values become 0.1 s.
void VideoPlayer::setNetworkTimeout(double seconds) { networkTimeoutSeconds() = std::max(0.1, seconds); }
double VideoPlayer::networkTimeout() { return networkTimeoutSeconds(); }

VideoPlayer::VideoPlayer() = default;

VideoPlayer::~VideoPlayer() {
    *alive_ = false;
    closeStream();
}

// Opens nothing yet: the old stream is closed, and the next Prepare() or Play() opens the new
// source.
void VideoPlayer::SetUrl(const std::string& value) {
    source = Source::Url;
    url = value;
    sourceChanged();
}

// The path goes into url too, and Prepare() hands url to the stream for either source.
void VideoPlayer::SetFile(const std::string& path) {
    source = Source::File;
    url = path;
    sourceChanged();
}

void VideoPlayer::sourceChanged() {
    closeStream();
    detachFromRenderer();
    prepared_ = failed_ = false;
    playRequested_ = playing_ = paused_ = false;
    error_.clear();
    shownIndex_ = -1;
    shownTime_ = 0;
    shownTimeline_ = -1;
}

// The voice is stopped before its clip is let go. The written count returns to 0 because the next
// stream fills a new clip.
void VideoPlayer::closeStream() {
    if (voice_) voice_->stop();
    voice_.reset();
    audioClip_.reset();
    audioWritten_ = 0;
    stream_.reset();
}

bool VideoPlayer::deterministic() const {
    return dynamic_cast<DeterministicClock*>(&world().clock()) != nullptr;
}

// Can be true before pollStream() has set prepared_, since it also asks the stream itself. Ended
// counts too: a short video may be read to its end before anyone looks.
bool VideoPlayer::isPrepared() const {
    if (prepared_) return true;
    if (!stream_ || failed_) return false;
    const auto state = stream_->state();
    return state == media::VideoStream::State::Ready || state == media::VideoStream::State::Ended;
}

// This and the next three give 0 until the stream's info is known.
double VideoPlayer::length() const { return stream_ && isPrepared() ? stream_->info().duration : 0; }
double VideoPlayer::frameRate() const { return stream_ && isPrepared() ? stream_->info().frameRate : 0; }
int VideoPlayer::width() const { return stream_ && isPrepared() ? stream_->info().width : 0; }
int VideoPlayer::height() const { return stream_ && isPrepared() ? stream_->info().height : 0; }

void VideoPlayer::Prepare() {
    if (stream_) return;  // opening or open already
    prepared_ = failed_ = false;
    error_.clear();
    if (url.empty()) {
        failed_ = true;
        error_ = "cannot open the video: no " + std::string(source == Source::File ? "file" : "URL") + " given";
        logError("VideoPlayer " + error_);
        // Handlers are called from a copy of the list, so one may add another while the loop runs.
        for (auto& h : std::vector(errorReceived_)) h(*this, error_);
        return;
    }
    // The worker's news reaches the frame loop even while this object is inactive.
    std::weak_ptr<bool> alive = alive_;
    // News of an earlier stream may arrive after a new one has opened; its number no longer
    // matches and it is dropped.
    const auto generation = ++streamGeneration_;
    stream_ = std::make_unique<media::VideoStream>(url, media::PixelFormat::RGBA8, isLooping, networkTimeout(),
                                                   [alive, generation, this] {
                                                       // The callback only posts, because pollStream()
                                                       // changes the scene and calls handlers. The weak
                                                       // pointer covers a player already destroyed, and the
                                                       // flag one that has had onDestroy() but still
                                                       // exists.
                                                       postToMainThread([alive, generation, this] {
                                                           auto life = alive.lock();
                                                           if (life && *life && streamGeneration_ == generation) pollStream();
                                                       });
                                                   });
    if (deterministic()) {
        // The open finishes in this frame so that runs on this clock repeat frame for frame.
        stream_->waitWhileOpening(networkTimeout() + kWaitSlackSeconds);
        pollStream();
    }
}

// Reports each change once: prepared_ and failed_ are set before the handlers run, so a handler
// that calls Play(), and so comes back here, does not set off the same report again.
void VideoPlayer::pollStream() {
    if (!stream_) return;
    const auto state = stream_->state();
    if (!prepared_ && !failed_ && (state == media::VideoStream::State::Ready || state == media::VideoStream::State::Ended)) {
        prepared_ = true;
        // The first frame is on the texture once prepared, as a poster until playback starts.
        media::VideoStream::Frame first;
        // With the default timeout of 10 s the limit passed for this wait is 12 s.
        if (shownIndex_ < 0 && stream_->frameFor(0, true, networkTimeout() + kWaitSlackSeconds, first)) show(first);
        for (auto& h : std::vector(prepareCompleted_)) h(*this);
        if (playRequested_ && isActiveAndEnabled()) startPlaying();
    }
    if (!failed_ && state == media::VideoStream::State::Failed) {
        failed_ = true;
        playing_ = playRequested_ = false;
        error_ = stream_->error();
        if (voice_) voice_->stop();
        logError("VideoPlayer " + error_);
        for (auto& h : std::vector(errorReceived_)) h(*this, error_);
    }
}

// If the source is still opening, playRequested_ stays set and pollStream() starts playback once
// it is ready. The same holds for an inactive player that is already open, except that it needs
// another Play() once active.
void VideoPlayer::Play() {
    if (failed_) {
        // Another try opens the source again (a server may be back).
        closeStream();
        failed_ = prepared_ = false;
    }
    playRequested_ = true;
    if (!stream_) Prepare();
    pollStream();
    // pollStream() may have started playback already; startPlaying() then returns at once.
    if (prepared_ && isActiveAndEnabled()) startPlaying();
}

void VideoPlayer::startPlaying() {
    if (playing_) return;
    if (finished_) {
        // Played to its end: another Play starts again from the first frame.
        finished_ = false;
        setTime(0);
        if (voice_) voice_->stop();
    }
    playing_ = true;
    paused_ = false;
    attachToRenderer();
    const auto info = stream_->info();
    // The clip needs its length in advance, so a video with no known duration gets none and
    // feedAudio() discards its sound. A clip that exists is kept, so resuming after a pause does
    // not lose what was written.
    if (info.hasAudio && info.duration > 0 && !audioClip_) {
        // The extra frame makes up for the fraction cut off by the cast: 2.5 s at 48000 Hz gives
        // 120001.
        const auto frames = static_cast<std::size_t>(info.duration * info.audioRate) + 1;
        audioClip_ = AudioClip::create("video " + url, frames, info.audioChannels, info.audioRate, true);
        if (audioClip_) {
            auto* output = Services::get<AudioOutput>();
            // The output made here is registered as the service, so later players find it instead
            // of making their own.
            if (!output) {
                Services::set<AudioOutput>(std::shared_ptr<AudioOutput>(createAudioOutput(false)));
                output = Services::get<AudioOutput>();
            }
            voice_ = output->createVoice();
            voice_->setClip(audioClip_);
            voice_->setLoop(isLooping);
        }
    }
    if (voice_) {
        if (voice_->isPaused()) voice_->unpause();
        else if (!voice_->isPlaying()) {
            voice_->play();
            voice_->setTime(std::max(0.0, shownTime_));
        }
    }
}

// The voice is paused rather than stopped so that startPlaying() can resume it. Clearing
// playRequested_ keeps pollStream() from starting playback again.
void VideoPlayer::Pause() {
    if (!playing_) return;
    playing_ = false;
    paused_ = true;
    playRequested_ = false;
    if (voice_) voice_->pause();
}

// The stream stays open, so a later Play() need not open the source again. It is rewound only if a
// frame has been shown since the last seek.
void VideoPlayer::Stop() {
    playing_ = paused_ = playRequested_ = finished_ = false;
    if (voice_) voice_->stop();
    detachFromRenderer();
    if (stream_ && shownTimeline_ >= 0) {
        stream_->seek(0);
        playTime_ = 0;
        shownTimeline_ = -1;
        shownIndex_ = -1;
        shownTime_ = 0;
        shownPass_ = 0;
        clockRunning_ = false;
    }
}

// Stream, clock, voice and audio write position must move together, or sound and picture would
// part.
void VideoPlayer::setTime(double seconds) {
    if (!stream_) return;
    seconds = std::max(0.0, seconds);
    finished_ = false;
    stream_->seek(seconds);
    playTime_ = seconds;
    shownTimeline_ = -1;
    shownPass_ = 0;
    // The next onAfterFrame() then adds no time, so after a seek to 3 s with frames of 0.02 s the
    // clock reads 3.00 first and 3.02 next.
    clockRunning_ = false;
    if (voice_) voice_->setTime(seconds);
    // Sound decoded after the seek belongs at this place in the clip: 1.5 s at 48000 Hz is frame
    // 72000, and a seek past the end stops at the clip's length.
    audioWritten_ = audioClip_ ? std::min(audioClip_->lengthFrames(), static_cast<std::size_t>(seconds * audioClip_->frequency()))
                               : 0;
}

void VideoPlayer::onEnable() {
    if (playOnAwake && (stream_ || !url.empty())) Play();
}

// A paused player is stopped as well, which takes the video off the material.
void VideoPlayer::onDisable() {
    if (playing_ || paused_) Stop();
}

void VideoPlayer::onDestroy() {
    *alive_ = false;
    detachFromRenderer();
    closeStream();
}

// The clock moves only while playing, so a pause leaves playTime_ where it was. The second poll
// reports a failure that came up during this frame without waiting for the next.
void VideoPlayer::onAfterFrame() {
    if (!stream_) return;
    pollStream();
    if (!playing_) return;
    if (clockRunning_) playTime_ += world().time().deltaTime;
    clockRunning_ = true;
    showFrameForClock();
    feedAudio();
    pollStream();
}

void VideoPlayer::showFrameForClock() {
    const bool exact = deterministic();
    media::VideoStream::Frame frame;
    if (stream_->frameFor(playTime_, exact, networkTimeout() + kWaitSlackSeconds, frame)) show(frame);
    if (stream_->drained()) {
        const double end = stream_->endTimeline();
        // The margin absorbs rounding in the summed frame times: ten steps of 0.1 add up to just
        // under 1 and still reach an end at 1.
        if (playTime_ >= end - 1e-9) {
            // The last frame has had its time on screen: playback ends there.
            playing_ = playRequested_ = false;
            finished_ = true;
            // These handlers run at the final end as well as at each loop. playing_ is already
            // false, so a handler may call Play() to start over.
            for (auto& h : std::vector(loopPointReached_)) h(*this);
        }
    }
}

void VideoPlayer::show(media::VideoStream::Frame& frame) {
    if (!texture_) {
        texture_ = std::make_shared<render::Texture>();
        texture_->format = render::Texture::Format::RGBA8;
        texture_->mipmaps = false;
    }
    texture_->width = frame.video.width;
    texture_->height = frame.video.height;
    // Swapping avoids copying the picture; the old pixels go away with the caller's frame. The
    // texture object stays the same, so the material needs no update for each frame.
    texture_->pixels.swap(frame.video.pixels);
    ++texture_->revision;
    // Worked out before shownPass_ is overwritten, while the handlers wait until all the shown
    // values are new, so they read the time and index of this frame.
    const bool looped = frame.pass > shownPass_;
    shownPass_ = frame.pass;
    shownTime_ = frame.video.time;
    shownTimeline_ = frame.timeline;
    shownIndex_ = static_cast<long>(frame.video.index);
    if (looped) {
        // The voice loops by itself; setting its time here brings it back in step with the picture
        // at each pass.
        if (voice_) voice_->setTime(frame.video.time);
        for (auto& h : std::vector(loopPointReached_)) h(*this);
    }
}

void VideoPlayer::attachToRenderer() {
    auto* renderer = sceneObject().getComponent<Renderer>();
    if (!renderer || !texture_) return;
    Material* m = renderer->material();
    if (!m) return;
    // Saved only on the first attach: a second one would save the white set below and lose the
    // material's own colour.
    if (!attached_) savedColor_ = m->color;
    // The screen shows the video's own colours.
    m->color = glm::vec4(1.0f);
    m->image = texture_;
    attached_ = true;
}

// Does nothing unless attached, so it can be called on every path that ends playback without
// touching a material that was never changed.
void VideoPlayer::detachFromRenderer() {
    if (!attached_) return;
    attached_ = false;
    if (auto* renderer = sceneObject().getComponent<Renderer>()) {
        if (Material* m = renderer->material()) {
            m->image = nullptr;
            m->color = savedColor_;
        }
    }
}

void VideoPlayer::feedAudio() {
    if (!audioClip_) {
        audioBuffer_.clear();
        stream_->takeAudio(audioBuffer_);  // nothing plays it; keep the queue short
        audioBuffer_.clear();
        return;
    }
    audioBuffer_.clear();
    // Sound is taken from the stream even if it is then dropped, so the queue does not grow.
    std::size_t frames = stream_->takeAudio(audioBuffer_);
    // Taking the smaller value first keeps the unsigned subtraction from wrapping. With 120001
    // frames in the clip and 120000 written, one more fits, whatever the stream delivered.
    const std::size_t room = audioClip_->lengthFrames() - std::min(audioClip_->lengthFrames(), audioWritten_);
    frames = std::min(frames, room);
    if (frames == 0 || shownPass_ > 0) return;  // later loops replay what the first one wrote
    // The data size is counted in samples over all channels, while the write position is counted
    // in frames.
    audioClip_->setData(audioBuffer_.data(), frames * static_cast<std::size_t>(audioClip_->channels()), audioWritten_);
    audioWritten_ += frames;
}

void VideoPlayer::addPrepareCompleted(std::function<void(VideoPlayer&)> handler) {
    prepareCompleted_.push_back(std::move(handler));
}
void VideoPlayer::addLoopPointReached(std::function<void(VideoPlayer&)> handler) {
    loopPointReached_.push_back(std::move(handler));
}
void VideoPlayer::addErrorReceived(std::function<void(VideoPlayer&, const std::string&)> handler) {
    errorReceived_.push_back(std::move(handler));
}

// The properties go through the getters, so isPrepared also takes in the stream's own state rather
// than the bare flag.
void VideoPlayer::describe(TypeBuilder<VideoPlayer>& t) {
    t.field("source", &VideoPlayer::source)
        .field("url", &VideoPlayer::url)
        .field("playOnAwake", &VideoPlayer::playOnAwake)
        .field("isLooping", &VideoPlayer::isLooping)
        .property<bool>("isPrepared", [](const VideoPlayer& v) { return v.isPrepared(); }, nullptr)
        .property<bool>("isPlaying", [](const VideoPlayer& v) { return v.isPlaying(); }, nullptr)
        .property<bool>("isPaused", [](const VideoPlayer& v) { return v.isPaused(); }, nullptr)
        .property<double>("time", [](const VideoPlayer& v) { return v.time(); }, nullptr)
        .property<long>("frame", [](const VideoPlayer& v) { return v.frame(); }, nullptr)
        .property<std::string>("error", [](const VideoPlayer& v) { return v.error(); }, nullptr)
        .op("Prepare", &VideoPlayer::Prepare)
        .op("Play", &VideoPlayer::Play)
        .op("Pause", &VideoPlayer::Pause)
        .op("Stop", &VideoPlayer::Stop);
}

void register_video(TypeRegistry& r) {
    r.enumeration<VideoPlayer::Source>("VideoPlayer.Source", {{"Url", VideoPlayer::Source::Url}, {"File", VideoPlayer::Source::File}});
    r.add<VideoPlayer>("VideoPlayer");
}

}  // namespace zk
