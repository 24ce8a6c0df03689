/*
 * Plays one movie at a time over the whole view, driven by a listener at the start of each frame.
 * play opens a stream; frameStart then reads the controls, advances the movie's own clock, feeds
 * the sound and fetches the picture due; overlay turns the current state into draw items. An open
 * stream_ is what marks a movie as running: finish drops it, after which frameStart and overlay do
 * nothing. PlayFullScreenMovie reaches the installed player through Services, so install has to
 * come first.
 */
#include "platform/video/full_screen_movie.h"

#include <algorithm>

#include "platform/audio.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/world.h"

namespace zk {

namespace {

// A static inside the function is built at first use, so requests can be recorded whatever the
// order in which other globals start.
std::vector<std::string>& movieRequests() {
    static std::vector<std::string> requests;
    return requests;
}

}  // namespace

std::shared_ptr<FullScreenMovie> FullScreenMovie::install(World& world) {
    auto movie = std::shared_ptr<FullScreenMovie>(new FullScreenMovie(world));
    // The listener holds only a weak pointer, so it does not keep the player alive and does
    // nothing once the player has gone.
    std::weak_ptr<FullScreenMovie> weak = movie;
    world.addFrameStartListener([weak] {
        if (auto self = weak.lock()) self->frameStart();
    });
    Services::set<FullScreenMovie>(movie);
    return movie;
}

bool FullScreenMovie::deterministic() const { return dynamic_cast<DeterministicClock*>(&world_.clock()) != nullptr; }

void FullScreenMovie::play(const std::string& path, glm::vec4 background, FullScreenMovieControlMode mode) {
    // Dropping the old stream first means a new request replaces a movie that is still running.
    stream_.reset();
    path_ = path;
    background_ = background;
    mode_ = mode;
    paused_ = false;
    clockRunning_ = false;
    playTime_ = 0;
    shownIndex_ = -1;
    shownTime_ = 0;
    lastEnding_ = Ending::None;
    stream_ = std::make_unique<media::VideoStream>(path, media::PixelFormat::RGBA8, false, VideoPlayer::networkTimeout());
    // On the deterministic clock the movie opens at once, so that runs repeat frame for frame.
    if (deterministic()) stream_->waitWhileOpening(VideoPlayer::networkTimeout() + 2);
    // A failure already known is reported now; one that comes later while the stream opens is
    // picked up by frameStart.
    if (stream_->state() == media::VideoStream::State::Failed) finish(Ending::Failed);
}

void FullScreenMovie::finish(Ending ending) {
    // Logged before the stream is reset below, because the error text belongs to the stream.
    if (ending == Ending::Failed && stream_) logError("Full-screen movie " + stream_->error());
    if (voice_) voice_->stop();
    voice_.reset();
    soundClip_.reset();
    soundWritten_ = 0;
    stream_.reset();
    texture_.reset();
    paused_ = false;
    lastEnding_ = ending;
}

void FullScreenMovie::frameStart() {
    if (!stream_) return;
    // Input is read before swallowFrame takes it from the scene, and the swallowing comes before
    // every later return, so the tap or key that cancels the movie does not reach the view either.
    Input& input = Input::instance();
    bool cancel = false;
    switch (mode_) {
        case FullScreenMovieControlMode::Full:
            cancel = input.keyDown(Key::Back) || input.keyDown(Key::Escape);
            // A tap and the space bar in the same frame toggle once, not twice.
            if (input.pointerPressedThisFrame() || input.keyDown(Key::Space)) paused_ = !paused_;
            break;
        case FullScreenMovieControlMode::Minimal:
            cancel = input.keyDown(Key::Back) || input.keyDown(Key::Escape);
            break;
        case FullScreenMovieControlMode::CancelOnInput: {
            cancel = input.pointerPressedThisFrame();
            for (int k = 0; k < static_cast<int>(Key::Count); ++k) cancel = cancel || input.keyDown(static_cast<Key>(k));
            break;
        }
        case FullScreenMovieControlMode::Hidden: break;
    }
    // The view under the movie gets none of it.
    input.swallowFrame();
    if (cancel) {
        // finish has released stream_, so the function must return before the code below uses it.
        finish(Ending::Cancelled);
        return;
    }
    const auto state = stream_->state();
    if (state == media::VideoStream::State::Failed) {
        finish(Ending::Failed);
        return;
    }
    // While the stream opens, input is already swallowed and cancelling works, but the clock has
    // not started, so a slow open skips none of the movie.
    if (state == media::VideoStream::State::Opening) return;
    if (duration_ <= 0) duration_ = stream_->info().duration;
    if (!clockRunning_) startSound();
    // The first ready frame adds no time, so the movie starts at 0: with frames of 0.04 s the
    // clock reads 0, 0.04, 0.08. A pause simply stops the adding.
    if (clockRunning_ && !paused_) playTime_ += world_.time().deltaTime;
    clockRunning_ = true;
    // The voice is touched only when its state differs from the movie's, not on each frame.
    if (voice_ && paused_ != voice_->isPaused()) {
        if (paused_) voice_->pause();
        else voice_->unpause();
    }
    feedSound();
    media::VideoStream::Frame frame;
    // When no frame is handed over, the texture keeps the picture shown before.
    if (stream_->frameFor(playTime_, deterministic(), VideoPlayer::networkTimeout() + 2, frame)) {
        if (!texture_) {
            texture_ = std::make_shared<render::Texture>();
            texture_->mipmaps = false;
        }
        texture_->width = frame.video.width;
        texture_->height = frame.video.height;
        // Swapping hands the pixels over without copying them. The texture object stays the same
        // from frame to frame, so revision is raised to mark the new content.
        texture_->pixels.swap(frame.video.pixels);
        ++texture_->revision;
        shownIndex_ = static_cast<long>(frame.video.index);
        shownTime_ = frame.video.time;
    }
    // The movie ends only when the stream is drained and the clock has also reached the end, so
    // the last picture keeps its full time. The 1e-9 absorbs rounding from adding up many frame
    // times.
    if (stream_->state() == media::VideoStream::State::Failed) finish(Ending::Failed);
    else if (stream_->drained() && playTime_ >= stream_->endTimeline() - 1e-9) finish(Ending::Ended);
}

void FullScreenMovie::startSound() {
    const auto info = stream_->info();
    // The clip is sized from the duration, so a stream of unknown length plays without sound.
    if (!info.hasAudio || info.duration <= 0) return;
    // The extra frame makes up for the fraction the cast cuts off: 10 s at 48000 Hz gives room for
    // 480001 frames.
    soundClip_ = AudioClip::create("movie", static_cast<std::size_t>(info.duration * info.audioRate) + 1, info.audioChannels,
                                   info.audioRate, true);
    if (!soundClip_) return;
    // If no audio output is registered yet, one is created and registered, and later users of
    // Services find the same one.
    auto* output = Services::get<AudioOutput>();
    if (!output) {
        Services::set<AudioOutput>(std::shared_ptr<AudioOutput>(createAudioOutput(false)));
        output = Services::get<AudioOutput>();
    }
    voice_ = output->createVoice();
    voice_->setClip(soundClip_);
    voice_->play();
}

void FullScreenMovie::feedSound() {
    soundBuffer_.clear();
    // Taken before the clip is checked, so decoded sound leaves the stream even when there is
    // nothing to play it on.
    std::size_t frames = stream_->takeAudio(soundBuffer_);
    if (!soundClip_) return;
    // Cuts the block to the room left: with 1000 frames in the clip and 900 written, 100 of 250
    // are kept. The inner min stops the unsigned subtraction from wrapping round.
    frames = std::min(frames, soundClip_->lengthFrames() - std::min(soundClip_->lengthFrames(), soundWritten_));
    if (frames == 0) return;
    // The count passed is in samples, frames times channels, while soundWritten_ counts frames.
    soundClip_->setData(soundBuffer_.data(), frames * static_cast<std::size_t>(soundClip_->channels()), soundWritten_);
    soundWritten_ += frames;
}

// Items are added from back to front: background, picture, progress bar, pause text. While the
// movie is still opening there is no picture yet, only the background and any controls.
std::optional<render::CanvasPass> FullScreenMovie::overlay(int screenWidth, int screenHeight) const {
    if (!stream_) return std::nullopt;
    render::CanvasPass pass;
    pass.space = render::CanvasPass::Space::Screen;
    pass.scaleFactor = 1.0f;
    const glm::vec2 screen(static_cast<float>(screenWidth), static_cast<float>(screenHeight));
    render::UiImageDraw back;
    back.rect = {{0, 0}, screen};
    back.color = background_;
    pass.items.emplace_back(back);
    if (texture_ && !texture_->empty()) {
        // Letterboxed: the whole picture at its own aspect, centred.
        const float scale = std::min(screen.x / texture_->width, screen.y / texture_->height);
        // A 640 x 480 picture on a 1920 x 1080 screen is scaled by min(3, 2.25) = 2.25 to 1440 x
        // 1080, leaving 240 pixels of background on each side.
        const glm::vec2 size(texture_->width * scale, texture_->height * scale);
        render::UiImageDraw picture;
        picture.rect.min = (screen - size) * 0.5f;
        picture.rect.max = picture.rect.min + size;
        picture.sprite = texture_;
        pass.items.emplace_back(picture);
    }
    if (mode_ == FullScreenMovieControlMode::Full || mode_ == FullScreenMovieControlMode::Minimal) {
        // Sizes follow the screen's height: at 1080 the margin is 43.2 and the bar 12.96 high. On
        // small screens the bar stays at least 4 pixels high.
        const float margin = screen.y * 0.04f, height = std::max(4.0f, screen.y * 0.012f);
        render::UiImageDraw track;
        track.rect = {{margin, margin}, {screen.x - margin, margin + height}};
        track.color = {0.3f, 0.3f, 0.3f, 0.8f};
        pass.items.emplace_back(track);
        render::UiImageDraw fill = track;
        fill.color = {1, 1, 1, 0.9f};
        // Uses the time of the picture shown, not the clock, so the bar agrees with what is on
        // screen. A duration of 0 leaves it empty.
        fill.fillAmount = duration_ > 0 ? static_cast<float>(std::clamp(shownTime_ / duration_, 0.0, 1.0)) : 0.0f;
        pass.items.emplace_back(fill);
        if (paused_ && mode_ == FullScreenMovieControlMode::Full) {
            render::UiTextDraw text;
            text.rect = {{0, margin + height * 2}, {screen.x, margin + height * 2 + screen.y * 0.08f}};
            text.utf8 = "Paused";
            text.fontSize = screen.y * 0.05f;
            text.color = {1, 1, 1, 1};
            pass.items.emplace_back(text);
        }
    }
    return pass;
}

void PlayFullScreenMovie(const std::string& path, glm::vec4 background, FullScreenMovieControlMode mode) {
    // Recorded before the player is looked up, so a request counts even where there is no screen
    // to play it on.
    movieRequests().push_back(path);
    if (auto* movie = Services::get<FullScreenMovie>()) movie->play(path, background, mode);
    else logError("Full-screen movie " + path + ": no screen to play it on");
}

// Returns the live list, not a copy: later requests and a clear show through the reference.
const std::vector<std::string>& fullScreenMovieRequests() { return movieRequests(); }
void clearFullScreenMovieRequests() { movieRequests().clear(); }

}  // namespace zk
