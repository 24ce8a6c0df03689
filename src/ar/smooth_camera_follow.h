#pragma once
// SmoothCameraFollow: glides a camera toward one of several targets (plus an offset) and turns
// it to look at that target; the space bar moves on to the next target.

#include <vector>

#include <glm/glm.hpp>

#include "platform/behaviour.h"

namespace zk {

class SmoothCameraFollow : public Behaviour {
public:
    Ref<SceneObject> cameraObject;
    std::vector<Ref<SceneObject>> target;
    float smoothSpeed = 0.125f;
    glm::vec3 offset{0.0f};
    int targetIndex = 0;

    void onFrame() override;
    void onPhysicsStep() override;

    // The index after `index` among `count` targets, back to 0 after the last one.
    static int nextIndex(int index, int count);

    static void describe(TypeBuilder<SmoothCameraFollow>& t);

private:
    SceneObject* currentTarget() const;
};

}  // namespace zk
