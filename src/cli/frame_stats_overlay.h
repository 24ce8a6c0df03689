#pragma once
// The interactive host's F1 overlay: frame rate and frame time of the window, the camera's
// frame rate, and the image targets being tracked, drawn over the top-left corner of the
// window (never into screenshots or captures).

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/render/frame.h"

namespace zk {

class World;

class FrameStatsOverlay {
public:
    using Clock = std::chrono::steady_clock;

    void toggle() { shown_ = !shown_; }
    bool shown() const { return shown_; }

    // One frame of the host's loop ended at `end`, having taken `work` (without the wait for
    // the next frame).
    void frameEnded(Clock::time_point end, Clock::duration work);
    // Frames per second over the last second of frames, and the mean frame time (work) in
    // milliseconds over the same frames; 0 before two frames.
    double frameRate() const;
    double frameTimeMs() const;

    // Where the camera's frame rate comes from once there is a camera; until then the overlay
    // says there is none.
    void setCameraRate(std::function<std::optional<double>()> rate) { cameraRate_ = std::move(rate); }

    // The lines the overlay shows for this World now.
    std::vector<std::string> lines(const World& world) const;
    // Adds the overlay's canvas (last, over everything) when it is shown.
    void decorate(const World& world, int screenWidth, int screenHeight, render::FrameDescription& frame) const;

private:
    bool shown_ = false;
    std::deque<std::pair<Clock::time_point, Clock::duration>> frames_;
    std::function<std::optional<double>()> cameraRate_;
};

}  // namespace zk
