#include "ar/persistent_object_manager.h"

#include "ar/content_switch.h"
#include "ar/persistent_object_trackable.h"
#include "ar/persistent_reare_trackable.h"
#include "platform/audio_source.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace zk {

Ref<PersistentObjectManager> PersistentObjectManager::instance;

void PersistentObjectManager::onCreate() { instance = this; }

void PersistentObjectManager::Initialize(PersistentObjectTrackable* pot) {
    if (!pot || currentPot == pot) return;
    if (currentPot) ResetPersistentObject();
    currentPot = pot;
    takeContent(*pot);
}

void PersistentObjectManager::Initialize(PersistentReareTrackable* prt) {
    if (!prt || currentPrt == prt) return;
    // The rear slot is returned even while front content is persistent too: the general
    // reset would pick the front one and leave the earlier rear content stranded under the
    // anchor with nothing pointing at it.
    if (PersistentReareTrackable* previous = currentPrt.get()) {
        log("Resetting");
        returnContent(*previous);
    }
    currentPrt = prt;
    takeContent(*prt);
}

void PersistentObjectManager::ResetPersistentObject() {
    log("Resetting");
    PersistentTrackable* target = currentPot ? static_cast<PersistentTrackable*>(currentPot.get())
                                             : static_cast<PersistentTrackable*>(currentPrt.get());
    if (!target) return;
    returnContent(*target);
}

void PersistentObjectManager::takeContent(PersistentTrackable& trackable) {
    persistentObject = trackable.persistentObject;
    if (SceneObject* content = persistentObject.get()) {
        setLayerRecursively(*content, kPersistentLayer);
        setContentEnabled(*content, true);
        content->setActive(true);
    }
    if (resetButton) resetButton->setActive(true);
}

void PersistentObjectManager::returnContent(PersistentTrackable& trackable) {
    trackable.setEnabled(true);
    if (resetButton) resetButton->setActive(false);

    // The trackable's own content moves back, which is the manager's persistent content
    // whenever only one kind is persistent.
    if (SceneObject* content = trackable.persistentObject.get()) {
        content->setParent(&trackable.sceneObject(), false);
        Transform& t = content->transform();
        t.localPosition = glm::vec3(0.0f);
        t.localRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        t.localScale = glm::vec3(1.0f);
        t.localPosition = trackable.originalPosition;
        setLayerRecursively(*content, kDefaultLayer);
        if (!trackable.isTracked) {
            setContentEnabled(*content, false);
            if (trackable.audioSource) trackable.audioSource->Pause();
            content->setActive(false);
        }
    }

    trackable.isPersistent = false;
    if (static_cast<PersistentTrackable*>(currentPot.get()) == &trackable) currentPot.reset();
    else if (static_cast<PersistentTrackable*>(currentPrt.get()) == &trackable) currentPrt.reset();
    persistentObject = nullptr;

    // With both kinds persistent, the one still under the anchor keeps the persistent
    // content and its reset button.
    PersistentTrackable* remaining = currentPot ? static_cast<PersistentTrackable*>(currentPot.get())
                                                : static_cast<PersistentTrackable*>(currentPrt.get());
    if (remaining) {
        persistentObject = remaining->persistentObject;
        if (resetButton) resetButton->setActive(true);
    }
}

void PersistentObjectManager::describe(TypeBuilder<PersistentObjectManager>& t) {
    using M = PersistentObjectManager;
    t.field("objectTarget", &M::objectTarget)
        .field("persistentObject", &M::persistentObject)
        .field("resetButton", &M::resetButton)
        .field("previousPosition", &M::previousPosition)
        .field("currentPot", &M::currentPot)
        .field("currentPrt", &M::currentPrt)
        .op("ResetPersistentObject", &M::ResetPersistentObject);
}

}  // namespace zk
