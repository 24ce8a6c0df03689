#pragma once
// What the two kinds of persistent image-target handlers share: their scene fields, the
// choice between found and lost, and the move of the target's content under the manager's
// fixed anchor when it becomes persistent. The kinds differ in how they react (their own
// OnTrackingFound and OnTrackingLost) and in which slot of the manager they take.

#include <glm/glm.hpp>

#include "platform/behaviour.h"
#include "platform/registry.h"
#include "platform/tracking.h"

namespace zk {

class AudioSource;
class PersistentObjectManager;

class PersistentTrackable : public Behaviour, public TrackableEventHandler {
public:
    Ref<Trackable> mTrackable;
    Ref<SceneObject> persistentObject;
    Ref<PersistentObjectManager> pom;
    bool isPersistent = false;
    bool isTracked = false;
    bool firstRun = true;
    glm::vec3 originalPosition{0.0f};
    bool laidFlat = false;
    Ref<AudioSource> audioSource;

    // Found for DETECTED, TRACKED and EXTENDED_TRACKED; lost for every other status.
    void OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) override;
    // Takes the manager, the content and its place under the target, the narration, and
    // registers with the Trackable on this object.
    void onFirstFrame() override;
    void onDestroy() override;

    static bool isFoundStatus(TrackingStatus status);

protected:
    virtual void OnTrackingFound() = 0;
    virtual void OnTrackingLost() = 0;
    // Whether the first frame leaves the content's active flag as the scene set it.
    virtual bool keepsContentActiveAtStart() const = 0;
    // Hands this trackable to the manager's slot of its kind.
    virtual void initializeWithManager(PersistentObjectManager& manager) = 0;

    // Gives the content to the manager and places it at the origin of the manager's anchor.
    void makePersistent();
    // Enables or disables the renderers, colliders and canvases below this trackable's object.
    void setTrackedContentEnabled(bool enabled);
    void pauseNarration();

    // The fields of both kinds, in the order they are declared.
    template <class T>
    static void describeCommon(TypeBuilder<T>& t) {
        t.field("mTrackable", &PersistentTrackable::mTrackable)
            .field("persistentObject", &PersistentTrackable::persistentObject)
            .field("pom", &PersistentTrackable::pom)
            .field("isPersistent", &PersistentTrackable::isPersistent)
            .field("isTracked", &PersistentTrackable::isTracked)
            .field("firstRun", &PersistentTrackable::firstRun)
            .field("originalPosition", &PersistentTrackable::originalPosition)
            .field("laidFlat", &PersistentTrackable::laidFlat)
            .field("audioSource", &PersistentTrackable::audioSource);
    }
};

}  // namespace zk
