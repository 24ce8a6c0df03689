/*
 * Turns the recent frames into a few lines of text and draws them over the finished picture.
 * frameEnded keeps a sliding window of frames, from which the rate and the mean time are worked
 * out anew whenever lines is called. Frames are recorded while the overlay is hidden too, so its
 * numbers are ready when it is switched on. decorate appends its canvas to the frame, so it has to
 * run after the other canvases are in.
 */
#include "cli/frame_stats_overlay.h"

#include <cstdio>

#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {

namespace {

constexpr auto kWindow = std::chrono::seconds(1);

std::string fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

void FrameStatsOverlay::frameEnded(Clock::time_point end, Clock::duration work) {
    // Two frames stay even when they are older than the window, so a slow loop still has a rate:
    // two ends 4 s apart give 0.25 fps.
    frames_.emplace_back(end, work);
    while (frames_.size() > 2 && end - frames_.front().first > kWindow) frames_.pop_front();
}

double FrameStatsOverlay::frameRate() const {
    if (frames_.size() < 2) return 0.0;
    const double span = std::chrono::duration<double>(frames_.back().first - frames_.front().first).count();
    // n frame ends enclose n - 1 intervals: 61 ends spread over 1 s are 60 fps. Equal end times
    // give 0 instead of a division by zero.
    return span > 0.0 ? static_cast<double>(frames_.size() - 1) / span : 0.0;
}

double FrameStatsOverlay::frameTimeMs() const {
    if (frames_.size() < 2) return 0.0;
    double total = 0.0;
    for (const auto& f : frames_) total += std::chrono::duration<double, std::milli>(f.second).count();
    return total / static_cast<double>(frames_.size());
}

std::vector<std::string> FrameStatsOverlay::lines(const World& world) const {
    std::vector<std::string> out;
    out.push_back(fixed(frameRate(), 1) + " fps, frame " + fixed(frameTimeMs(), 2) + " ms");
    // Both a missing callback and a callback that returns nothing read as no camera.
    const std::optional<double> camera = cameraRate_ ? cameraRate_() : std::nullopt;
    out.push_back(camera ? "camera " + fixed(*camera, 1) + " fps" : "camera: none");
    std::string tracked;
    for (const Trackable* t : world.findObjectsOfType<Trackable>()) {
        const TrackingStatus s = t->CurrentStatus();
        if (s != TrackingStatus::TRACKED && s != TrackingStatus::EXTENDED_TRACKED) continue;
        tracked += (tracked.empty() ? "" : ", ") + t->TrackableName() + (s == TrackingStatus::EXTENDED_TRACKED ? " (extended)" : "");
    }
    out.push_back("tracked: " + (tracked.empty() ? std::string("none") : tracked));
    return out;
}

void FrameStatsOverlay::decorate(const World& world, int screenWidth, int screenHeight, render::FrameDescription& frame) const {
    if (!shown_) return;
    const auto text = lines(world);
    constexpr float kLine = 22.0f, kMargin = 8.0f, kPad = 6.0f;
    const float width = std::min(static_cast<float>(screenWidth) - 2 * kMargin, 460.0f);
    // Screen y grows upwards, so the box hangs down from the top edge. On a 600 pixel high screen
    // with three lines, top is 592 and bottom is 592 - 12 - 66 = 514.
    const float top = static_cast<float>(screenHeight) - kMargin;
    const float bottom = top - 2 * kPad - kLine * static_cast<float>(text.size());
    render::CanvasPass canvas;
    canvas.items.emplace_back(render::UiImageDraw{{{kMargin, bottom}, {kMargin + width, top}}, {0.0f, 0.0f, 0.0f, 0.7f}});
    for (std::size_t i = 0; i < text.size(); ++i) {
        const float lineTop = top - kPad - kLine * static_cast<float>(i);
        render::UiTextDraw line;
        line.rect = {{kMargin + kPad, lineTop - kLine}, {kMargin + width - kPad, lineTop}};
        line.utf8 = text[i];
        line.fontSize = 16.0f;
        line.color = {1.0f, 1.0f, 0.85f, 1.0f};
        line.hAlign = render::UiTextDraw::HAlign::Left;
        line.wrap = false;
        canvas.items.emplace_back(std::move(line));
    }
    frame.canvases.push_back(std::move(canvas));
}

}  // namespace zk
