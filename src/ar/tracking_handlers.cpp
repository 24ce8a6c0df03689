/*
 * Carries the tracker's found and lost reports on to views, buttons, a recording bar and a sound.
 * The base class picks OnTrackingFound or OnTrackingLost from the new status; the overrides here
 * call the base version first, which switches the components below the Trackable, and then act on
 * their own references. Each describe adds its own fields to those of describeCommon.
 */
#include "ar/tracking_handlers.h"

#include "platform/registry.h"

namespace zk {

void ButtonPanelTarget::OnTrackingFound() {
    TrackingStatusHandler::OnTrackingFound();
    trackedView->Show(false);
    // Runs on each change to a found status, TRACKED to EXTENDED_TRACKED included, so active
    // states the buttons got in between are overwritten by the listed flags.
    for (auto& entry : buttonLists) entry.buttonType->setActive(entry.isActive);
}

void ButtonPanelTarget::OnTrackingLost() {
    TrackingStatusHandler::OnTrackingLost();
    if (hideOnTrackingLost) trackedView->Hide(false);
}

// Ignores hideOnTrackingLost; the next found report shows the view again.
void ButtonPanelTarget::HideTrackedMenu() { trackedView->Hide(false); }

void ButtonPanelTarget::describe(TypeBuilder<ButtonPanelTarget>& t) {
    describeCommon(t);
    t.field("trackedView", &ButtonPanelTarget::trackedView)
        .field("hideOnTrackingLost", &ButtonPanelTarget::hideOnTrackingLost)
        .field("buttonLists", &ButtonPanelTarget::buttonLists)
        .op("HideTrackedMenu", &ButtonPanelTarget::HideTrackedMenu);
}

void TrackedMenu::OnTrackingFound() {
    TrackingStatusHandler::OnTrackingFound();
    trackedView->Show(false);
}

void TrackedMenu::OnTrackingLost() {
    TrackingStatusHandler::OnTrackingLost();
    if (hideOnTrackingLost) trackedView->Hide(false);
}

void TrackedMenu::HideTrackedMenu() { trackedView->Hide(false); }

void TrackedMenu::describe(TypeBuilder<TrackedMenu>& t) {
    describeCommon(t);
    t.field("trackedView", &TrackedMenu::trackedView)
        .field("hideOnTrackingLost", &TrackedMenu::hideOnTrackingLost)
        .op("HideTrackedMenu", &TrackedMenu::HideTrackedMenu);
}

void ScanOverlay::OnTrackingFound() {
    TrackingStatusHandler::OnTrackingFound();
    overlayView->Hide(false);
}

// The switch-off in onFirstFrame does not come through here, so a panel not yet seen leaves the
// overlay as it was.
void ScanOverlay::OnTrackingLost() {
    TrackingStatusHandler::OnTrackingLost();
    // Without the flag the overlay stays hidden after the first find until ShowOverlay is called.
    if (isTrafficLight) overlayView->Show(false);
}

void ScanOverlay::ShowOverlay() { overlayView->Show(false); }

void ScanOverlay::describe(TypeBuilder<ScanOverlay>& t) {
    describeCommon(t);
    t.field("overlayView", &ScanOverlay::overlayView)
        .field("isTrafficLight", &ScanOverlay::isTrafficLight)
        .op("ShowOverlay", &ScanOverlay::ShowOverlay);
}

// There is no lost counterpart: the bar and the view stay hidden when the panel goes away.
void HideRerePanelOnTracked::OnTrackingFound() {
    TrackingStatusHandler::OnTrackingFound();
    recordingBar->setActive(false);
    reareView->Hide(false);
}

void HideRerePanelOnTracked::describe(TypeBuilder<HideRerePanelOnTracked>& t) {
    describeCommon(t);
    t.field("reareView", &HideRerePanelOnTracked::reareView).field("recordingBar", &HideRerePanelOnTracked::recordingBar);
}

void PlayAudioOnTracked::OnTrackingFound() {
    TrackingStatusHandler::OnTrackingFound();
    audioSource->Play();
}

void PlayAudioOnTracked::OnTrackingLost() {
    TrackingStatusHandler::OnTrackingLost();
    audioSource->Stop();
}

void PlayAudioOnTracked::describe(TypeBuilder<PlayAudioOnTracked>& t) {
    describeCommon(t);
    t.field("audioSource", &PlayAudioOnTracked::audioSource);
}

}  // namespace zk
