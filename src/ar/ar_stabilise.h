#pragma once
// ARStabilise: steadies the pose the tracker writes to its object by replacing it, after
// every frame, with the mean of the last `smoothingFrames` poses sampled at each tracker
// update (positions averaged, rotations summed with their signs aligned, then normalised).

#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ar/sample_window.h"
#include "platform/behaviour.h"
#include "platform/tracking.h"

namespace zk {

class ARStabilise : public Behaviour {
public:
    int smoothingFrames = 10;
    // Kept as summed, not normalised; the write-back normalises it.
    glm::quat smoothedRotation{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 smoothedPosition{0.0f};
    SampleWindow<glm::quat> rotations;
    SampleWindow<glm::vec3> positions;

    // The tracker's started callback: nothing to do.
    void OnInitialized();
    // The tracker's trackables-updated callback: takes a sample of the object's world pose
    // (none, and the window emptied, while a Trackable on the same object has no pose).
    void OnTrackablesUpdated();

    void onFirstFrame() override;
    void onAfterFrame() override;
    void onDestroy() override;
    std::string validateLoaded() const override;

    // The sign-aligned sum of the window's rotations: each one that points away from the
    // oldest (negative dot product) enters negated, so q and -q do not cancel.
    static glm::quat alignedSum(const SampleWindow<glm::quat>& window);
    // The written rotation: the sum normalised; a zero sum stands for no rotation.
    static glm::quat normalisedOrIdentity(const glm::quat& sum);

    static void describe(TypeBuilder<ARStabilise>& t);

private:
    // The window length is fixed when the window is made (on the first frame).
    void ensureWindows();

    Tracking* tracking_ = nullptr;  // the tracker the callbacks were registered with
    Tracking::CallbackId startedCallback_ = 0;
    Tracking::CallbackId updatedCallback_ = 0;
};

}  // namespace zk
