/*
 * Fills the given registry with the AR scene's types, each under a text name: one enumeration, one
 * record and a series of Behaviours. It keeps no state of its own. For the Behaviours only the
 * name is given here; their fields and operations are listed in their own describe functions, so a
 * new field is added there and a new type here.
 */
#include "ar/register.h"

#include "ar/ar_scene_manager.h"
#include "ar/ar_stabilise.h"
#include "ar/persistent_object_manager.h"
#include "ar/persistent_object_trackable.h"
#include "ar/persistent_reare_trackable.h"
#include "ar/draw_line.h"
#include "ar/dynamic_data_set_loader.h"
#include "ar/smooth_camera_follow.h"
#include "ar/smooth_ui_follow.h"
#include "ar/text_follow_object.h"
#include "ar/tracker_setup.h"
#include "ar/tracking_handlers.h"
#include "platform/registry.h"

namespace zk {

void register_ar(TypeRegistry& r) {
    using LoadedState = ARSceneManager::LoadedState;
    // Each text is paired with its enumerator by hand, so the names do not depend on the order or
    // the numeric values of LoadedState.
    r.enumeration<LoadedState>("ARSceneManager.LoadedState", {{"SUCCEEDED", LoadedState::SUCCEEDED},
                                                              {"FAILED", LoadedState::FAILED},
                                                              {"LOADING", LoadedState::LOADING}});
    r.add<ARSceneManager>("ARSceneManager");
    r.add<PersistentObjectManager>("PersistentObjectManager");
    // Only the two concrete kinds are registered; their base PersistentTrackable has pure virtual
    // methods and cannot be created.
    r.add<PersistentObjectTrackable>("PersistentObjectTrackable");
    r.add<PersistentReareTrackable>("PersistentReareTrackable");
    r.add<ARStabilise>("ARStabilise");
    r.add<DynamicDataSetLoader>("DynamicDataSetLoader");
    r.add<TrackerInitializer>("TrackerInitializer");
    r.add<SetExtendedTracking>("SetExtendedTracking");
    r.add<SetSimultaneousTarget>("SetSimultaneousTarget");
    r.add<Autofocus>("Autofocus");
    // A record lists its fields right here, so a change to these members of ButtonList has to be
    // repeated on this line.
    r.record<ButtonList>("ButtonList").field("buttonType", &ButtonList::buttonType).field("isActive", &ButtonList::isActive);
    r.add<ButtonPanelTarget>("ButtonPanelTarget");
    r.add<TrackedMenu>("TrackedMenu");
    r.add<ScanOverlay>("ScanOverlay");
    r.add<HideRerePanelOnTracked>("HideRerePanelOnTracked");
    r.add<PlayAudioOnTracked>("PlayAudioOnTracked");
    r.add<SmoothUIFollow>("SmoothUIFollow");
    r.add<TextFollowObject>("TextFollowObject");
    r.add<SmoothCameraFollow>("SmoothCameraFollow");
    r.add<DrawLine>("DrawLine");
}

}  // namespace zk
