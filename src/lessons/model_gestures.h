#pragma once
// Touch gestures on a lesson model: one finger (or the mouse) dragged over the model's view
// turns it, two fingers pinched (or the mouse wheel) scale it within limits. A gesture belongs
// to the world only when its fingers went down off the interface: a drag that starts on a
// button, an image or a panel is the interface's. A model that is not in view (its panel is not found) ignores them.
// `ResetModelObject` on the same model puts its pose back.

#include "platform/behaviour.h"

namespace zk {

// Which pointers went down off the interface while the model was shown, followed frame by frame.
class GesturePointers {
public:
    void update(bool modelShown);
    bool owns(int pointer) const;

private:
    bool owned_[5] = {};
};

// True when the model is in view: its panel (the nearest Trackable above it) is found, or it
// is under none, and a Renderer under it (itself included) is active and enabled.
bool modelShown(const SceneObject& model);

class DragToTurn : public Behaviour {
public:
    // Degrees the model turns per screen pixel of drag: across turns it about its parent's up
    // axis, up and down tilts it about the camera's horizontal axis (when turnVertically).
    float degreesPerPixel = 0.4f;
    bool turnVertically = true;

    void onFrame() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<DragToTurn>& t);

private:
    GesturePointers pointers_;
};

class PinchToScale : public Behaviour {
public:
    // Limits as multiples of the model's scale when it was loaded.
    float minScale = 0.5f;
    float maxScale = 3.0f;
    // The scale factor of one wheel notch.
    float wheelStep = 1.1f;

    void onCreate() override;
    void onFrame() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<PinchToScale>& t);

private:
    void scaleBy(float factor);

    GesturePointers pointers_;
    glm::vec3 baseScale_{1.0f};
    float lastDistance_ = 0.0f;
};

}  // namespace zk
