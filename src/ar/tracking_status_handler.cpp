#include "ar/tracking_status_handler.h"

#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/ui.h"

namespace zk {

void TrackingStatusHandler::onFirstFrame() {
    mTrackable = sceneObject().getComponent<Trackable>();
    if (!mTrackable) return;
    mTrackable->RegisterTrackableEventHandler(this);
    // Until the tracker reports the panel, its content is not drawn where no panel is: the
    // tracker raises no event for a panel it has not seen yet.
    const TrackingStatus now = mTrackable->CurrentStatus();
    if (now == TrackingStatus::NO_POSE || now == TrackingStatus::LIMITED) switchComponents(false);
}

void TrackingStatusHandler::onDestroy() {
    if (mTrackable) mTrackable->UnregisterTrackableEventHandler(this);
}

void TrackingStatusHandler::OnTrackableStateChanged(TrackingStatus previousStatus, TrackingStatus newStatus) {
    m_PreviousStatus = previousStatus;
    m_NewStatus = newStatus;
    if (mTrackable)
        log("Trackable " + mTrackable->TrackableName() + " " + trackingStatusName(mTrackable->CurrentStatus()) + " -- " +
            trackingStatusDetailName(mTrackable->CurrentStatusDetail()));
    switch (newStatus) {
        case TrackingStatus::DETECTED:
        case TrackingStatus::TRACKED:
        case TrackingStatus::EXTENDED_TRACKED: OnTrackingFound(); break;
        case TrackingStatus::NO_POSE:
        case TrackingStatus::LIMITED: OnTrackingLost(); break;
    }
}

void TrackingStatusHandler::switchComponents(bool enabled) {
    if (!mTrackable) return;
    SceneObject& root = mTrackable->sceneObject();
    std::vector<Renderer*> renderers;
    std::vector<Collider*> colliders;
    std::vector<Canvas*> canvases;
    std::vector<LineRenderer*> lines;
    root.getComponentsInChildren(renderers, true);
    root.getComponentsInChildren(colliders, true);
    root.getComponentsInChildren(canvases, true);
    // Lines are drawn content too: a label's leader must not hang in the air once its panel is gone.
    root.getComponentsInChildren(lines, true);
    for (auto* r : renderers) r->setEnabled(enabled);
    for (auto* l : lines) l->setEnabled(enabled);
    for (auto* c : colliders) c->setEnabled(enabled);
    for (auto* c : canvases) c->setEnabled(enabled);
}

void TrackingStatusHandler::OnTrackingFound() { switchComponents(true); }
void TrackingStatusHandler::OnTrackingLost() { switchComponents(false); }

}  // namespace zk
