#include "ar/persistent_object_trackable.h"

#include "ar/persistent_object_manager.h"
#include "platform/audio_source.h"
#include "platform/log.h"

namespace zk {

void PersistentObjectTrackable::OnTrackingFound() {
    log("OnTrackingFound");
    if (audioSource && !audioSource->isPlaying()) audioSource->Play();
    if (pom && pom->currentPot && pom->currentPot != this) pom->ResetPersistentObject();
    setTrackedContentEnabled(true);
    if (persistentObject) persistentObject->setActive(true);
    isTracked = true;
}

void PersistentObjectTrackable::OnTrackingLost() {
    log(std::string("OnTrackingLost ") + (firstRun ? "True" : "False"));
    setTrackedContentEnabled(false);
    // Content that is persistent already stays under the anchor, narration and all. The
    // first lost event after start only hides, even when the target was found before it.
    if (!isPersistent) {
        if (isTracked && !firstRun) makePersistent();
        else pauseNarration();
    }
    isTracked = false;
    firstRun = false;
}

void PersistentObjectTrackable::initializeWithManager(PersistentObjectManager& manager) { manager.Initialize(this); }

void PersistentObjectTrackable::describe(TypeBuilder<PersistentObjectTrackable>& t) { describeCommon(t); }

}  // namespace zk
