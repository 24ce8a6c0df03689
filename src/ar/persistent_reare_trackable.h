#pragma once
// PersistentReareTrackable: the rear-panel kind of persistent target. Like the front kind,
// but its content keeps the active flag the scene gave it, its narration restarts on every
// find and pauses on every loss, and finding it returns any front content to its target.

#include "ar/persistent_trackable.h"

namespace zk {

class PersistentReareTrackable : public PersistentTrackable {
public:
    // Also logs when the target is found, and when it drops from TRACKED to NO_POSE.
    void OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) override;

    static void describe(TypeBuilder<PersistentReareTrackable>& t);

protected:
    void OnTrackingFound() override;
    void OnTrackingLost() override;
    bool keepsContentActiveAtStart() const override { return true; }
    void initializeWithManager(PersistentObjectManager& manager) override;
};

}  // namespace zk
