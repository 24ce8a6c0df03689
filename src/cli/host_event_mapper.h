#pragma once
// Turns the interactive host's window events into what the application sees: the mouse as
// the finger (Input's primary pointer), the wheel as a pinch, the fingers of a touch screen
// after the first as further pointers (SDL turns the first finger into the mouse), keys
// (Escape and Backspace are the back key), number keys that make the garment's panels found or lost through the scripted tracker, and the
// window's minimise and close as the application's pause and quit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tracking.h"

union SDL_Event;

namespace zk {

class Input;
class Tracking;
class World;

// The window's size in SDL's window units and its drawable size in pixels (they differ on
// high-density screens); events come in window units, the screen is in pixels.
struct WindowMetrics {
    int windowWidth = 1;
    int windowHeight = 1;
    int drawableWidth = 1;
    int drawableHeight = 1;
};

class HostEventMapper {
public:
    // The keys that toggle the panels, in panel order: 1 to 9, then 0, - and =.
    static constexpr const char* kPanelKeys = "1234567890-=";
    // The key of panel index as the user reads it, e.g. "1" or "-".
    static std::string panelKeyName(std::size_t index);

    // panelTargets[i] is toggled by the i-th key of kPanelKeys (as many panels as keys).
    explicit HostEventMapper(std::vector<std::string> panelTargets);

    void setWindowMetrics(const WindowMetrics& metrics) { metrics_ = metrics; }
    // Where a panel lies when it is found (given which panels are in view); without it the
    // tracker reports no pose.
    using PosePolicy = std::function<TrackablePose(std::size_t index, const std::vector<bool>& inView)>;
    void setPosePolicy(PosePolicy policy) { posePolicy_ = std::move(policy); }
    // Handles one event; false when it asks the application to quit (the window was closed).
    // tracking and world may be null (no tracker, no pause hooks).
    bool handle(const SDL_Event& event, Input& input, Tracking* tracking, World* world);

    // The tracker was started afresh (a new AR scene): every panel counts as not in view.
    void resetPanels();
    bool paused() const { return paused_; }
    bool panelFound(std::size_t index) const { return index < found_.size() && found_[index]; }
    // The pose each panel in view was found at (empty for the others, and without a policy).
    const std::vector<std::optional<TrackablePose>>& panelPoses() const { return poses_; }
    const std::vector<std::string>& panelTargets() const { return targets_; }
    // Messages for the user since the last call (a panel found or lost, or why not).
    std::vector<std::string> takeMessages();
    // The window title: the keys, and the numbers of the panels in view (plain ASCII, which
    // every window manager shows).
    std::string statusLine() const;

private:
    void togglePanel(std::size_t index, Tracking* tracking);

    std::vector<std::string> targets_;
    std::vector<bool> found_;
    std::vector<std::optional<TrackablePose>> poses_;
    PosePolicy posePolicy_;
    std::vector<std::string> messages_;
    WindowMetrics metrics_;
    bool paused_ = false;
    // Touch fingers down, each with the Input pointer it drives (0: the first, fed as the mouse).
    std::vector<std::pair<std::int64_t, int>> fingers_;
};

}  // namespace zk
