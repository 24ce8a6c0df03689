#pragma once
// TextFollowObject: pins a UI button over the spot of the screen where its own SceneObject is
// seen through the AR camera (on a canvas that draws in screen pixels).

#include <glm/glm.hpp>

#include "platform/behaviour.h"

namespace zk {

class Button;
class Camera;

class TextFollowObject : public Behaviour {
public:
    Ref<Button> info;
    Ref<Camera> aRCam;
    glm::vec3 namePos{0.0f};

    void onPhysicsStep() override;
    static void describe(TypeBuilder<TextFollowObject>& t);
};

}  // namespace zk
