#include "ar/ar_stabilise.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void ARStabilise::OnInitialized() {}

void ARStabilise::ensureWindows() {
    if (rotations.capacity() > 0) return;
    const auto n = static_cast<std::size_t>(std::max(1, smoothingFrames));
    rotations.reset(n);
    positions.reset(n);
}

void ARStabilise::OnTrackablesUpdated() {
    ensureWindows();
    // A panel the tracker does not see has no pose to sample: its last place would drag the
    // mean when it is found somewhere else, and the pose it had before it was ever found (the
    // origin) would pull the content there. The window starts afresh when it is found again.
    if (const auto* t = sceneObject().getComponent<Trackable>(); t && t->CurrentStatus() == TrackingStatus::NO_POSE) {
        rotations.clear();
        positions.clear();
        return;
    }
    if (rotations.size() >= rotations.capacity()) {
        rotations.popOldest();
        positions.popOldest();
    }
    rotations.push(transform().rotation());
    positions.push(transform().position());

    smoothedRotation = alignedSum(rotations);

    glm::vec3 sum(0.0f);
    for (std::size_t i = 0; i < positions.size(); ++i) sum += positions[i];
    smoothedPosition = sum / static_cast<float>(positions.size());
}

glm::quat ARStabilise::alignedSum(const SampleWindow<glm::quat>& window) {
    glm::quat sum(0.0f, 0.0f, 0.0f, 0.0f);
    if (window.empty()) return sum;
    const glm::quat& first = window.oldest();
    for (std::size_t i = 0; i < window.size(); ++i) {
        const glm::quat& q = window[i];
        const glm::quat aligned = glm::dot(q, first) < 0.0f ? -q : q;
        sum.x += aligned.x;
        sum.y += aligned.y;
        sum.z += aligned.z;
        sum.w += aligned.w;
    }
    return sum;
}

glm::quat ARStabilise::normalisedOrIdentity(const glm::quat& sum) {
    const float length = glm::length(sum);
    if (!(length > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return sum / length;
}

void ARStabilise::onFirstFrame() {
    ensureWindows();
    tracking_ = Services::get<Tracking>();
    if (!tracking_) return;
    startedCallback_ = tracking_->RegisterTrackerStartedCallback([this] { OnInitialized(); }, this);
    updatedCallback_ = tracking_->RegisterTrackablesUpdatedCallback([this] { OnTrackablesUpdated(); }, this);
}

void ARStabilise::onAfterFrame() {
    // Nothing sampled yet: the tracker has not placed the object, and writing the empty mean
    // would pin it to the origin.
    if (positions.empty()) return;
    transform().setRotation(normalisedOrIdentity(smoothedRotation));
    transform().setPosition(smoothedPosition);
}

void ARStabilise::onDestroy() {
    // The service may have been replaced since; its ids would name other callbacks.
    if (!tracking_ || Services::get<Tracking>() != tracking_) return;
    tracking_->UnregisterCallback(startedCallback_);
    tracking_->UnregisterCallback(updatedCallback_);
    tracking_ = nullptr;
}

std::string ARStabilise::validateLoaded() const {
    if (smoothingFrames < 1) return "smoothingFrames must be at least 1 (got " + std::to_string(smoothingFrames) + ")";
    return {};
}

void ARStabilise::describe(TypeBuilder<ARStabilise>& t) {
    using S = ARStabilise;
    t.field("smoothingFrames", &S::smoothingFrames)
        .field("smoothedRotation", &S::smoothedRotation)
        .field("smoothedPosition", &S::smoothedPosition)
        .property<std::vector<glm::quat>>(
            "rotations", [](const S& s) { return s.rotations.toVector(); }, nullptr)
        .property<std::vector<glm::vec3>>(
            "positions", [](const S& s) { return s.positions.toVector(); }, nullptr)
        .op("OnInitialized", &S::OnInitialized)
        .op("OnTrackablesUpdated", &S::OnTrackablesUpdated);
}

}  // namespace zk
