#pragma once
// PersistentObjectTrackable: the front-panel kind of persistent target. Shows its content
// while the target is found; when a found target is lost (after the first lost event) the
// content stays on screen under the manager's anchor, with its narration still playing.

#include "ar/persistent_trackable.h"

namespace zk {

class PersistentObjectTrackable : public PersistentTrackable {
public:
    static void describe(TypeBuilder<PersistentObjectTrackable>& t);

protected:
    void OnTrackingFound() override;
    void OnTrackingLost() override;
    bool keepsContentActiveAtStart() const override { return false; }
    void initializeWithManager(PersistentObjectManager& manager) override;
};

}  // namespace zk
