/*
 * Drives the device's screen orientation from five flags. onFirstFrame starts the StartUp routine,
 * which either turns off automatic turning or holds one fixed orientation for a moment before
 * handing over to automatic rotation. The scene operations change the same device state later, and
 * allowAsConfigured is the shared step that copies the four orientation flags to the device.
 * Nothing is cached here, so the last call to reach the screen wins, including a step of StartUp
 * that is still pending.
 */
#include "app/allow_screen_auto_rotate.h"

#include "platform/device.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

namespace {
DeviceScreen& screen() { return Services::get<Device>()->screen(); }
}  // namespace

void AllowScreenAutoRotate::onFirstFrame() { StartRoutine(StartUp()); }

// With disableRotation set, all four directions are switched off and the routine ends without
// choosing an orientation. The flag is read just once, here at the start.
Routine AllowScreenAutoRotate::StartUp() {
    if (disableRotation) {
        screen().setAutorotate(ScreenOrientation::Portrait, false);
        screen().setAutorotate(ScreenOrientation::LandscapeLeft, false);
        screen().setAutorotate(ScreenOrientation::LandscapeRight, false);
        screen().setAutorotate(ScreenOrientation::PortraitUpsideDown, false);
        co_return;
    }
    // landscapeLeft takes precedence over portrait: with the default flags, both true, the screen
    // starts in LandscapeLeft. It stays fixed for 1.2 seconds before AutoRotation takes over.
    screen().setOrientation(landscapeLeft ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait);
    co_await Seconds{1.2};
    screen().setOrientation(ScreenOrientation::AutoRotation);
    co_await EndOfFrame{};
    allowAsConfigured();
    co_await EndOfFrame{};
    screen().setOrientation(ScreenOrientation::AutoRotation);
}

void AllowScreenAutoRotate::allowAsConfigured() {
    screen().setAutorotate(ScreenOrientation::LandscapeLeft, landscapeLeft);
    screen().setAutorotate(ScreenOrientation::LandscapeRight, landscapeRight);
    screen().setAutorotate(ScreenOrientation::Portrait, portrait);
    screen().setAutorotate(ScreenOrientation::PortraitUpsideDown, portraitUpsideDown);
}

// The side depends on the current orientation: from Portrait or LandscapeLeft the screen goes to
// LandscapeLeft, from any other value to LandscapeRight. Both upright directions are then barred
// from automatic rotation until allowAsConfigured runs again, for example through SetDefault.
void AllowScreenAutoRotate::SetOrientationLandscapeLeft() {
    ScreenOrientation now = screen().orientation();
    bool left = now == ScreenOrientation::LandscapeLeft || now == ScreenOrientation::Portrait;
    screen().setOrientation(left ? ScreenOrientation::LandscapeLeft : ScreenOrientation::LandscapeRight);
    screen().setAutorotate(ScreenOrientation::LandscapeLeft, landscapeLeft);
    screen().setAutorotate(ScreenOrientation::LandscapeRight, landscapeRight);
    screen().setAutorotate(ScreenOrientation::Portrait, false);
    screen().setAutorotate(ScreenOrientation::PortraitUpsideDown, false);
}

// Leaves the automatic-rotation switches as they are, unlike the landscape operation.
void AllowScreenAutoRotate::SetOrientationPortrait() { screen().setOrientation(ScreenOrientation::Portrait); }

void AllowScreenAutoRotate::SetDefault() {
    screen().setOrientation(ScreenOrientation::AutoRotation);
    allowAsConfigured();
}

void AllowScreenAutoRotate::describe(TypeBuilder<AllowScreenAutoRotate>& t) {
    t.field("landscapeLeft", &AllowScreenAutoRotate::landscapeLeft)
        .field("landscapeRight", &AllowScreenAutoRotate::landscapeRight)
        .field("portrait", &AllowScreenAutoRotate::portrait)
        .field("portraitUpsideDown", &AllowScreenAutoRotate::portraitUpsideDown)
        .field("disableRotation", &AllowScreenAutoRotate::disableRotation)
        .op("SetOrientationLandscapeLeft", &AllowScreenAutoRotate::SetOrientationLandscapeLeft)
        .op("SetOrientationPortrait", &AllowScreenAutoRotate::SetOrientationPortrait)
        .op("SetDefault", &AllowScreenAutoRotate::SetDefault);
}

}  // namespace zk
