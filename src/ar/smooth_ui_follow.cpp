/*
 * Glides a UI element after a 3D target, one physics step at a time. Each step picks the camera,
 * projects the target to the screen, carries that point onto the canvas, limits it to the insets
 * and moves the element part of the way there. The scale follows the model's parent separately, so
 * it goes on even when the position cannot be worked out. The manager's persistentObject decides
 * which camera counts, so the element switches cameras as content becomes persistent or is
 * returned.
 */
#include "ar/smooth_ui_follow.h"

#include <algorithm>

#include "ar/persistent_object_manager.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/render/projection.h"
#include "platform/scene_render/ui_layout.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

void SmoothUIFollow::onCreate() {
    // A camera that is not there leaves the field as the scene set it.
    if (SceneObject* o = world().find("ARCamera"))
        if (Camera* c = o->getComponent<Camera>()) ARCamera = c;
    if (SceneObject* o = world().find("Camera - Persistent Object"))
        if (Camera* c = o->getComponent<Camera>()) PersistentCamera = c;
}

// At speed 5 and a step of 0.02 s the share is 0.1. From 0.2 s upward it stays at 1, so a long
// step lands on the goal and does not overshoot it.
float SmoothUIFollow::glideFactor(float speed, double dt) { return std::min(1.0f, speed * static_cast<float>(dt)); }

Camera* SmoothUIFollow::measuringCamera() const {
    PersistentObjectManager* manager = PersistentObjectManager::instance.get();
    const bool persistent = manager && manager->persistentObject;
    // There is no fallback from one camera to the other: the result is null when the chosen one is
    // unset, and callers have to check.
    return persistent ? PersistentCamera.get() : ARCamera.get();
}

glm::vec3 SmoothUIFollow::WorldToUISpace(Canvas& parentCanvas, glm::vec3 worldPos) const {
    // Used without a null check, so onPhysicsStep makes sure of a camera before it calls this.
    Camera* camera = measuringCamera();
    const glm::vec3 screen3 = camera->worldToScreenPoint(worldPos);
    const glm::vec2 screen(screen3);
    const int w = Screen::width();
    const int h = Screen::height();
    const CanvasPlacement placement = placeCanvas(parentCanvas, w, h);
    glm::vec2 local(0.0f);
    render::screenPointToLocalPointInRectangle(placement.pass, placement.rootToCanvas, screen, w, h, &local);
    return render::localToWorld(placement.pass, placement.rootToCanvas, local);
}

glm::vec3 SmoothUIFollow::keepInside(glm::vec3 goal, glm::vec4 insets, int screenW, int screenH) {
    if (insets == glm::vec4(0.0f)) return goal;
    // On a screen 1000 wide, insets of 100 left and 50 right keep x within 100 to 950. On one 120
    // wide the right limit would be 70, below the left one, which std::clamp does not allow; max
    // raises it to 100 and the left margin wins.
    const float right = std::max(insets.x, static_cast<float>(screenW) - insets.z);
    const float top = std::max(insets.y, static_cast<float>(screenH) - insets.w);
    goal.x = std::clamp(goal.x, insets.x, right);
    goal.y = std::clamp(goal.y, insets.y, top);
    return goal;
}

void SmoothUIFollow::complainOnce(const std::string& problem) {
    // The check runs on every physics step, so a lasting problem is logged once. A good step
    // clears lastProblem_, and the same problem is then logged again if it returns.
    if (problem == lastProblem_) return;
    lastProblem_ = problem;
    logError("SmoothUIFollow on " + sceneObject().name + ": " + problem);
}

void SmoothUIFollow::onPhysicsStep() {
    const float t = glideFactor(followSpeed, world().time().fixedDeltaTime);
    SceneObject& element = sceneObject();
    Transform& transform = element.transform();

    if (!target || !canvas) {
        complainOnce("no target or canvas");
    } else if (!measuringCamera()) {
        complainOnce(PersistentObjectManager::instance && PersistentObjectManager::instance->persistentObject
                         ? "there is no camera \"Camera - Persistent Object\""
                         : "there is no camera \"ARCamera\"");
    } else {
        lastProblem_.clear();
        const int w = Screen::width();
        const int h = Screen::height();
        // The offset is added after the projection, so it shifts the element in the canvas's world
        // and not the target in the scene.
        glm::vec3 goal = WorldToUISpace(*canvas, target->transform().position()) + offSet;
        if (canvas->renderMode != Canvas::RenderMode::WorldSpace) {
            const CanvasPlacement placement = placeCanvas(*canvas, w, h);
            const bool narrow = placement.narrow && narrowScreenInsets != glm::vec4(0.0f);
            // The insets are in canvas units and the goal is in pixels here: an inset of 40 at a
            // scale factor of 2 keeps 80 pixels clear.
            goal = keepInside(goal, (narrow ? narrowScreenInsets : screenInsets) * placement.pass.scaleFactor, w, h);
        }
        const glm::vec3 now = uiWorldPosition(element, w, h);
        setUiWorldPosition(element, glm::mix(now, goal, t), w, h);
    }

    // Without the model's parent there is no scale to follow.
    if (mainParent && mainParent->parent()) {
        // A parent scale of 0.5 with the multiplier 2 gives a goal of 1. The scale glides by the
        // same share t as the position.
        const glm::vec3 goalScale = mainParent->parent()->transform().localScale * scaleMultiplier;
        transform.localScale = glm::mix(transform.localScale, goalScale, t);
    }
}

void SmoothUIFollow::describe(TypeBuilder<SmoothUIFollow>& t) {
    using S = SmoothUIFollow;
    t.field("mainParent", &S::mainParent)
        .field("PersistentCamera", &S::PersistentCamera)
        .field("ARCamera", &S::ARCamera)
        .field("target", &S::target)
        .field("offSet", &S::offSet)
        .field("canvas", &S::canvas)
        .field("followSpeed", &S::followSpeed)
        .field("scaleMultiplier", &S::scaleMultiplier)
        .field("screenInsets", &S::screenInsets)
        .field("narrowScreenInsets", &S::narrowScreenInsets);
}

}  // namespace zk
