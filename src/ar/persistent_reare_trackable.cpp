/*
 * Chooses what the rear-panel target does each time its tracking status changes. A found status
 * plays the narration and shows the content; every other status counts as lost and hides it, hands
 * it to the manager or leaves it under the anchor. The choice rests on isPersistent, isTracked and
 * firstRun, which is why both flags are updated only after it is made.
 */
#include "ar/persistent_reare_trackable.h"

#include "ar/persistent_object_manager.h"
#include "ar/persistent_object_trackable.h"
#include "platform/audio_source.h"
#include "platform/log.h"

namespace zk {

void PersistentReareTrackable::OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) {
    const std::string name = mTrackable ? mTrackable->TrackableName() : std::string();
    if (isFoundStatus(newStatus)) {
        log("Trackable " + name + " found");
        OnTrackingFound();
        return;
    }
    if (previousStatus == TrackingStatus::TRACKED && newStatus == TrackingStatus::NO_POSE) log("Trackable " + name + " lost");
    OnTrackingLost();
}

void PersistentReareTrackable::OnTrackingFound() {
    log("OnTrackingFound");
    if (audioSource) audioSource->Play();
    // The reset serves the front slot first, so with currentPot set it is the front content that
    // goes home, even if rear content is persistent too.
    if (pom && pom->currentPot) pom->ResetPersistentObject();
    setTrackedContentEnabled(true);
    if (persistentObject) persistentObject->setActive(true);
    isTracked = true;
}

void PersistentReareTrackable::OnTrackingLost() {
    log(std::string("OnTrackingLost ") + (firstRun ? "True" : "False"));
    setTrackedContentEnabled(false);
    // Content already under the anchor stays there but falls silent. Otherwise the sequence found,
    // lost only hides it, and a second found, lost makes it persistent.
    if (isPersistent) pauseNarration();
    else if (isTracked && !firstRun) makePersistent();
    else pauseNarration();
    isTracked = false;
    firstRun = false;
}

void PersistentReareTrackable::initializeWithManager(PersistentObjectManager& manager) { manager.Initialize(this); }

void PersistentReareTrackable::describe(TypeBuilder<PersistentReareTrackable>& t) { describeCommon(t); }

}  // namespace zk
