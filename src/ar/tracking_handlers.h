#pragma once
// The five Behaviours that react to their panel being found or lost, each on top of the
// shared status logic: a menu with its buttons, a plain menu, the scan overlay, the rear
// panel with the recording bar, and the panel's sound.

#include <vector>

#include "ar/tracking_status_handler.h"
#include "platform/audio_source.h"
#include "platform/ui.h"

namespace zk {

// A menu button and the active flag it gets when the menu's panel is found.
struct ButtonList {
    Ref<SceneObject> buttonType;
    bool isActive = false;
};

class ButtonPanelTarget : public TrackingStatusHandler {
public:
    Ref<View> trackedView;
    bool hideOnTrackingLost = false;
    std::vector<ButtonList> buttonLists;

    void OnTrackingFound() override;
    void OnTrackingLost() override;
    void HideTrackedMenu();
    static void describe(TypeBuilder<ButtonPanelTarget>& t);
};

class TrackedMenu : public TrackingStatusHandler {
public:
    Ref<View> trackedView;
    bool hideOnTrackingLost = false;

    void OnTrackingFound() override;
    void OnTrackingLost() override;
    void HideTrackedMenu();
    static void describe(TypeBuilder<TrackedMenu>& t);
};

class ScanOverlay : public TrackingStatusHandler {
public:
    Ref<View> overlayView;
    bool isTrafficLight = false;

    void OnTrackingFound() override;
    void OnTrackingLost() override;
    void ShowOverlay();
    static void describe(TypeBuilder<ScanOverlay>& t);
};

class HideRerePanelOnTracked : public TrackingStatusHandler {
public:
    Ref<View> reareView;
    Ref<SceneObject> recordingBar;

    void OnTrackingFound() override;
    static void describe(TypeBuilder<HideRerePanelOnTracked>& t);
};

class PlayAudioOnTracked : public TrackingStatusHandler {
public:
    Ref<AudioSource> audioSource;

    void OnTrackingFound() override;
    void OnTrackingLost() override;
    static void describe(TypeBuilder<PlayAudioOnTracked>& t);
};

}  // namespace zk
