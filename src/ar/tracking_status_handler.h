#pragma once
// The status-change logic shared by the Behaviours that react when the tracker finds or
// loses their panel: registers with the Trackable on its own object, logs each change and
// switches the renderers, colliders and canvases below the Trackable on or off.

#include "platform/behaviour.h"
#include "platform/tracking.h"

namespace zk {

class TrackingStatusHandler : public Behaviour, public TrackableEventHandler {
public:
    Ref<Trackable> mTrackable;
    TrackingStatus m_PreviousStatus = TrackingStatus::NO_POSE;
    TrackingStatus m_NewStatus = TrackingStatus::NO_POSE;

    void OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) override;
    virtual void OnTrackingFound();
    virtual void OnTrackingLost();

    void onFirstFrame() override;
    void onDestroy() override;

    // The fields every handler class shows in scenes.
    template <class T>
    static void describeCommon(TypeBuilder<T>& t) {
        t.field("mTrackable", &TrackingStatusHandler::mTrackable)
            .field("m_PreviousStatus", &TrackingStatusHandler::m_PreviousStatus)
            .field("m_NewStatus", &TrackingStatusHandler::m_NewStatus)
            .op("OnTrackingFound", &TrackingStatusHandler::OnTrackingFound)
            .op("OnTrackingLost", &TrackingStatusHandler::OnTrackingLost);
    }

private:
    void switchComponents(bool enabled);
};

}  // namespace zk
