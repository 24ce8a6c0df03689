/*
 * Runs the part of a target's life that both kinds share. The first frame gathers the manager, the
 * content and the narration, then subscribes to the Trackable; from there status changes are split
 * into found and lost, which the kinds handle themselves. A kind that keeps its content on screen
 * calls makePersistent, which fills the manager's slot, moves the content and disables this
 * trackable until the manager returns the content.
 */
#include "ar/persistent_trackable.h"

#include "ar/content_switch.h"
#include "ar/persistent_object_manager.h"
#include "platform/audio_source.h"

namespace zk {

bool PersistentTrackable::isFoundStatus(TrackingStatus status) {
    return status == TrackingStatus::DETECTED || status == TrackingStatus::TRACKED ||
           status == TrackingStatus::EXTENDED_TRACKED;
}

void PersistentTrackable::OnTrackableStateChanged(TrackingStatus, TrackingStatus newStatus) {
    if (isFoundStatus(newStatus)) OnTrackingFound();
    else OnTrackingLost();
}

void PersistentTrackable::onFirstFrame() {
    // The manager sets its instance in onCreate, so it is read here and not earlier.
    pom = PersistentObjectManager::instance;
    if (!persistentObject && sceneObject().childCount() > 0) persistentObject = sceneObject().child(0);
    if (SceneObject* content = persistentObject.get()) {
        // Recorded before anything moves the content, because the manager restores this position
        // when it returns it.
        originalPosition = content->transform().localPosition;
        if (!keepsContentActiveAtStart()) content->setActive(false);
    }
    audioSource = sceneObject().getComponent<AudioSource>();
    mTrackable = sceneObject().getComponent<Trackable>();
    if (mTrackable) mTrackable->RegisterTrackableEventHandler(this);
}

void PersistentTrackable::onDestroy() {
    if (mTrackable) mTrackable->UnregisterTrackableEventHandler(this);
}

void PersistentTrackable::makePersistent() {
    if (!pom) return;  // a scene without a manager keeps nothing on screen
    PersistentObjectManager& manager = *pom;
    // This has to come first: it sends home the earlier content of the same kind and switches this
    // content back on, which the lost handlers have just disabled.
    initializeWithManager(manager);
    SceneObject* content = persistentObject.get();
    if (content) {
        manager.previousPosition = content->transform().localPosition;
        if (manager.objectTarget) content->setParent(manager.objectTarget.get(), false);
        Transform& t = content->transform();
        t.localPosition = glm::vec3(0.0f);
        t.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        t.localScale = glm::vec3(1.0f);
        if (laidFlat) t.setLocalEulerAngles(glm::vec3(-90.0f, 0.0f, 0.0f));
    }
    // The trackable keeps receiving status changes while disabled; they leave the content
    // where it is until a reset enables the trackable again.
    setEnabled(false);
    isPersistent = true;
}

void PersistentTrackable::setTrackedContentEnabled(bool enabled) { setContentEnabled(sceneObject(), enabled); }

void PersistentTrackable::pauseNarration() {
    if (audioSource) audioSource->Pause();
}

}  // namespace zk
