#pragma once
// The full-screen movie player: one movie at a time over the whole view, on the frame
// loop's clock, with the controls of its FullScreenMovieControlMode. It takes the frame's
// pointer and key input while it plays, draws itself as the last canvas of the frame
// (overlay()), and is gone again when the movie ends, fails or is cancelled.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/render/frame.h"
#include "platform/video.h"

namespace zk {

class World;

class FullScreenMovie {
public:
    enum class Ending { None, Ended, Cancelled, Failed };

    // Listens to the start of every frame of `world` (install after the input's listener).
    static std::shared_ptr<FullScreenMovie> install(World& world);

    void play(const std::string& path, glm::vec4 background, FullScreenMovieControlMode mode);
    bool isPlaying() const { return stream_ != nullptr; }
    bool isPaused() const { return paused_; }
    FullScreenMovieControlMode mode() const { return mode_; }
    // The frame number on screen (-1 before the first) and how the last movie ended.
    long frame() const { return shownIndex_; }
    Ending lastEnding() const { return lastEnding_; }
    // The canvas that draws the movie over a screen of that size; none when nothing plays.
    std::optional<render::CanvasPass> overlay(int screenWidth, int screenHeight) const;

private:
    explicit FullScreenMovie(World& world) : world_(world) {}
    void frameStart();
    void finish(Ending ending);
    // The sound track, through the audio output: a streaming clip filled as it is decoded.
    void startSound();
    void feedSound();
    bool deterministic() const;

    World& world_;
    std::unique_ptr<media::VideoStream> stream_;
    std::string path_;
    glm::vec4 background_{0, 0, 0, 1};
    FullScreenMovieControlMode mode_ = FullScreenMovieControlMode::Full;
    bool paused_ = false;
    bool clockRunning_ = false;
    double playTime_ = 0;
    double duration_ = 0;
    long shownIndex_ = -1;
    double shownTime_ = 0;
    std::shared_ptr<render::Texture> texture_;
    Ending lastEnding_ = Ending::None;
    std::shared_ptr<AudioClip> soundClip_;
    std::shared_ptr<Voice> voice_;
    std::size_t soundWritten_ = 0;
    std::vector<float> soundBuffer_;
};

}  // namespace zk
