#pragma once
// PersistentObjectManager: the one per AR scene that keeps a lost target's content on
// screen under a fixed anchor (drawn on the persistent-object layer, with a reset button)
// and returns it to its own target when asked to.

#include <glm/glm.hpp>

#include "platform/behaviour.h"

namespace zk {

class PersistentTrackable;
class PersistentObjectTrackable;
class PersistentReareTrackable;

class PersistentObjectManager : public Behaviour {
public:
    // The layer that the persistent-object camera draws, and the one content returns to.
    static constexpr int kPersistentLayer = 11;
    static constexpr int kDefaultLayer = 0;

    static Ref<PersistentObjectManager> instance;

    Ref<SceneObject> objectTarget;
    Ref<SceneObject> persistentObject;
    Ref<SceneObject> resetButton;
    glm::vec3 previousPosition{0.0f};
    Ref<PersistentObjectTrackable> currentPot;
    Ref<PersistentReareTrackable> currentPrt;

    // Makes the trackable's content the persistent content; the one of the same kind that
    // was persistent before goes back to its target first.
    void Initialize(PersistentObjectTrackable* pot);
    void Initialize(PersistentReareTrackable* prt);
    // Returns the persistent content to its target: the front kind's when there is one,
    // else the rear kind's. Bound to the reset button.
    void ResetPersistentObject();

    void onCreate() override;
    static void describe(TypeBuilder<PersistentObjectManager>& t);

private:
    void takeContent(PersistentTrackable& trackable);
    void returnContent(PersistentTrackable& trackable);
};

}  // namespace zk
