/*
 * Moves a camera a fixed share of the way toward the current target on every physics step, while
 * key presses are read once per frame. The two meet only in targetIndex. An index outside the list
 * or an empty entry leaves the camera where it is.
 */
#include "ar/smooth_camera_follow.h"

#include "platform/input.h"
#include "platform/registry.h"

namespace zk {

int SmoothCameraFollow::nextIndex(int index, int count) {
    // With three targets the index goes 0, 1, 2, 0. A negative index such as -5 also leads back to
    // 0.
    if (count <= 0) return 0;
    const int next = index + 1;
    return next >= count || next < 0 ? 0 : next;
}

void SmoothCameraFollow::onFrame() {
    if (Input::instance().keyDown(Key::Space)) targetIndex = nextIndex(targetIndex, static_cast<int>(target.size()));
}

SceneObject* SmoothCameraFollow::currentTarget() const {
    if (targetIndex < 0 || targetIndex >= static_cast<int>(target.size())) return nullptr;
    return target[static_cast<std::size_t>(targetIndex)].get();
}

void SmoothCameraFollow::onPhysicsStep() {
    SceneObject* followed = currentTarget();
    if (!cameraObject || !followed) return;
    const glm::vec3 aim = followed->transform().position();
    Transform& camera = cameraObject->transform();
    // The share does not depend on the step's length: at 0.125 each step leaves 87.5% of the
    // distance. The camera turns after moving, so that it looks at the target, without the offset,
    // from its new place.
    camera.setPosition(glm::mix(camera.position(), aim + offset, smoothSpeed));
    camera.lookAt(aim);
}

void SmoothCameraFollow::describe(TypeBuilder<SmoothCameraFollow>& t) {
    using S = SmoothCameraFollow;
    t.field("cameraObject", &S::cameraObject)
        .field("target", &S::target)
        .field("smoothSpeed", &S::smoothSpeed)
        .field("offset", &S::offset)
        .field("targetIndex", &S::targetIndex);
}

}  // namespace zk
