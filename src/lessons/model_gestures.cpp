/*
 * Lets the user turn a model by dragging and scale it by pinching or with the mouse wheel. Each
 * frame both Behaviours ask modelShown() whether the model is in view, update their pointer
 * ownership, and only then read the gesture.
 */
#include "lessons/model_gestures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/world.h"

namespace zk {

// update() indexes owned_ with every pointer of Input, so a changed count must stop the build
// here.
static_assert(Input::kMaxPointers == 5, "GesturePointers follows every pointer of Input");

// Ownership is decided once, at the press: a finger that lands on the interface or while the model
// is hidden stays unowned until it is lifted. This must run every frame, or a press would be
// missed.
void GesturePointers::update(bool shown) {
    const Input& in = Input::instance();
    for (int i = 0; i < Input::kMaxPointers; ++i) {
        if (in.pointerPressedThisFrame(i)) owned_[i] = shown && !in.pointOnUi(in.pointerPressPosition(i));
        if (!in.pointerHeld(i)) owned_[i] = false;
    }
}

bool GesturePointers::owns(int pointer) const { return pointer >= 0 && pointer < Input::kMaxPointers && owned_[pointer]; }

bool modelShown(const SceneObject& model) {
    if (!model.activeInHierarchy()) return false;
    // Content on a panel is in view only while the tracker finds the panel; content that is
    // not under a Trackable (kept on screen under a fixed anchor) is in view while it is drawn.
    for (const SceneObject* o = &model; o; o = o->parent())
        if (const Trackable* target = o->getComponent<Trackable>()) {
            const TrackingStatus s = target->CurrentStatus();
            if (s != TrackingStatus::DETECTED && s != TrackingStatus::TRACKED && s != TrackingStatus::EXTENDED_TRACKED) return false;
            // The nearest Trackable decides; any further up are ignored.
            break;
        }
    std::vector<Renderer*> renderers;
    model.getComponentsInChildren<Renderer>(renderers);
    return std::any_of(renderers.begin(), renderers.end(), [](const Renderer* r) { return r->enabled(); });
}

// ---- DragToTurn

void DragToTurn::onFrame() {
    const bool shown = modelShown(sceneObject());
    pointers_.update(shown);
    const Input& in = Input::instance();
    // With a second finger down the gesture is a pinch, not a turn.
    if (!shown || in.heldPointerCount() != 1 || !pointers_.owns(0)) return;
    const glm::vec2 delta = in.pointerDelta(0);
    if (delta == glm::vec2(0.0f)) return;
    Transform& t = transform();
    const glm::vec3 up = t.parent() ? glm::normalize(t.parent()->up()) : glm::vec3(0, 1, 0);
    // With 0.5 degrees per pixel, a drag of 20 pixels turns the model by 10 degrees.
    glm::quat turn = glm::angleAxis(glm::radians(delta.x * degreesPerPixel), up);
    if (turnVertically) {
        const SceneObject* camera = world().findWithTag("MainCamera");
        const glm::vec3 right = camera ? glm::normalize(camera->transform().right()) : glm::vec3(1, 0, 0);
        turn = turn * glm::angleAxis(glm::radians(-delta.y * degreesPerPixel), right);
    }
    // Multiplying from the left turns about the axes chosen above, not the model's own tilted
    // ones. Normalizing keeps rounding errors from building up over many frames.
    t.setRotation(glm::normalize(turn * t.rotation()));
}

std::string DragToTurn::validateLoaded() const {
    if (!std::isfinite(degreesPerPixel)) return "degreesPerPixel must be a number";
    return {};
}

void DragToTurn::describe(TypeBuilder<DragToTurn>& t) {
    t.field("degreesPerPixel", &DragToTurn::degreesPerPixel).field("turnVertically", &DragToTurn::turnVertically);
}

// ---- PinchToScale

void PinchToScale::onCreate() { baseScale_ = transform().localScale; }

// Limits are relative to the scale at creation. With a base of 2 and a current x of 3, now is 1.5;
// a factor of 1.2 makes 1.8, so x becomes 3.6 if the limits allow it.
void PinchToScale::scaleBy(float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor) || baseScale_.x == 0.0f) return;
    Transform& t = transform();
    const float now = t.localScale.x / baseScale_.x;
    t.localScale = baseScale_ * std::clamp(now * factor, minScale, maxScale);
}

void PinchToScale::onFrame() {
    const bool shown = modelShown(sceneObject());
    pointers_.update(shown);
    const Input& in = Input::instance();
    if (!shown) {
        lastDistance_ = 0.0f;
        return;
    }
    if (in.heldPointerCount() == 2 && pointers_.owns(0) && pointers_.owns(1)) {
        const float distance = glm::distance(in.pointerPosition(0), in.pointerPosition(1));
        // A last distance of 0 means no pinch is under way, so the first frame only records. Going
        // from 100 to 120 pixels then scales by 1.2.
        if (lastDistance_ > 0.0f && distance > 0.0f) scaleBy(distance / lastDistance_);
        lastDistance_ = distance;
    } else {
        lastDistance_ = 0.0f;
    }
    // The wheel scales the model under a mouse that is not over the interface.
    if (in.scrollDelta() != 0.0f && !in.pointerHeld() && !in.pointOnUi(in.pointerPosition(0)))
        scaleBy(std::pow(wheelStep, in.scrollDelta()));
}

std::string PinchToScale::validateLoaded() const {
    // The negated comparisons also reject NaN, and std::clamp needs its limits in this order.
    if (!(minScale > 0.0f) || !(maxScale >= minScale) || !std::isfinite(maxScale))
        return "the scale limits must satisfy 0 < minScale <= maxScale (got " + std::to_string(minScale) + " and " +
               std::to_string(maxScale) + ")";
    if (!(wheelStep > 0.0f) || !std::isfinite(wheelStep)) return "wheelStep must be above 0";
    return {};
}

void PinchToScale::describe(TypeBuilder<PinchToScale>& t) {
    t.field("minScale", &PinchToScale::minScale)
        .field("maxScale", &PinchToScale::maxScale)
        .field("wheelStep", &PinchToScale::wheelStep);
}

}  // namespace zk
