#pragma once
// Puts a model back to a pose stored in the scene, in its parent's space, in world
// space, or both (the world value written last).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/behaviour.h"

namespace zk {

class ResetModelObject : public Behaviour {
public:
    bool local = false;
    bool global = false;
    bool resetPosition = false;
    bool resetRotation = false;
    bool resetScale = false;
    Ref<SceneObject> objectEffector;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    void ResetTransformOrigin();
    static void describe(TypeBuilder<ResetModelObject>& t);
};

}  // namespace zk
