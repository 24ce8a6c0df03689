#pragma once
// SmoothUIFollow: glides a UI element toward the spot of its canvas over which a 3D target is
// seen, and scales it with the target's model. It measures through the AR camera, or through
// the persistent-object camera while persistent content is on screen.

#include <string>

#include <glm/glm.hpp>

#include "platform/behaviour.h"

namespace zk {

class Camera;
class Canvas;

class SmoothUIFollow : public Behaviour {
public:
    Ref<SceneObject> mainParent;
    Ref<Camera> PersistentCamera;
    Ref<Camera> ARCamera;
    Ref<SceneObject> target;
    glm::vec3 offSet{0.0f};
    Ref<Canvas> canvas;
    float followSpeed = 5.0f;
    float scaleMultiplier = 2.0f;
    // On a screen space canvas: the margins (left, bottom, right, top, in canvas units, so they
    // grow and shrink with the interface) that the element's goal keeps clear of, so that a
    // label never slides over the bars at the screen's edges. All zero (the default): the goal
    // is not limited.
    glm::vec4 screenInsets{0.0f};
    // The margins on a narrow canvas (a phone held upright, see NarrowLayout), where the bars
    // and buttons stand elsewhere; all zero: screenInsets holds there too.
    glm::vec4 narrowScreenInsets{0.0f};

    void onCreate() override;
    void onPhysicsStep() override;

    // The share of the remaining way covered in one step of dt seconds: speed x dt, at most 1.
    static float glideFactor(float speed, double dt);
    // The camera the target is measured through now.
    Camera* measuringCamera() const;
    // goal kept inside the screen less `insets` (left, bottom, right, top); unchanged when all are zero.
    static glm::vec3 keepInside(glm::vec3 goal, glm::vec4 insets, int screenW, int screenH);

    static void describe(TypeBuilder<SmoothUIFollow>& t);

private:
    // Where, in the canvas's world, the canvas plane lies under the point worldPos is seen at.
    glm::vec3 WorldToUISpace(Canvas& parentCanvas, glm::vec3 worldPos) const;
    void complainOnce(const std::string& problem);

    std::string lastProblem_;
};

}  // namespace zk
