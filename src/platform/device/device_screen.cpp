/*
 * Derives the shown orientation from the requested one, the way the device is held and the
 * per-orientation flags. Each setter stores its input and then calls follow(), so the order in
 * which they are called can decide what is shown.
 */
#include "platform/device.h"

namespace zk {

namespace {

// In the order of the enum, whose values index this table and, for the first four, allowed_.
constexpr std::string_view kOrientationNames[] = {"portrait", "portrait_upside_down", "landscape_left", "landscape_right",
                                                  "auto_rotation"};

int slot(ScreenOrientation o) { return static_cast<int>(o); }

}  // namespace

std::string_view orientationName(ScreenOrientation orientation) { return kOrientationNames[slot(orientation)]; }

std::optional<ScreenOrientation> orientationFromName(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (kOrientationNames[i] == name) return static_cast<ScreenOrientation>(i);
    return std::nullopt;
}

void DeviceScreen::setOrientation(ScreenOrientation orientation) {
    requested_ = orientation;
    log_.record("orientation", std::string(orientationName(orientation)));
    // A fixed orientation shows at once, even if its autorotate flag is off; AutoRotation leaves
    // the choice to follow().
    if (orientation != ScreenOrientation::AutoRotation) shown_ = orientation;
    follow();
}

bool DeviceScreen::autorotate(ScreenOrientation orientation) const {
    // The first test keeps AutoRotation, slot 4, from reading past the four flags.
    return orientation != ScreenOrientation::AutoRotation && allowed_[slot(orientation)];
}

void DeviceScreen::setAutorotate(ScreenOrientation orientation, bool allowed) {
    if (orientation == ScreenOrientation::AutoRotation) return;
    allowed_[slot(orientation)] = allowed;
    log_.record("autorotate", std::string(orientationName(orientation)) + (allowed ? "=true" : "=false"));
    // Allowing the held orientation can turn the screen at once; forbidding the shown one leaves
    // it as it is.
    follow();
}

void DeviceScreen::setDeviceOrientation(ScreenOrientation orientation) {
    if (orientation == ScreenOrientation::AutoRotation) return;
    held_ = orientation;
    follow();
}

// Under automatic rotation the screen turns to the way the device is held when that is
// allowed; otherwise it keeps what it shows.
void DeviceScreen::follow() {
    if (requested_ == ScreenOrientation::AutoRotation && autorotate(held_)) shown_ = held_;
}

}  // namespace zk
