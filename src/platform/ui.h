#pragma once
// The UI toolkit's components with readable state: Views (animated panels),
// progress bars, buttons with press bindings, text labels, images with
// sprites, input fields, canvas groups, canvases and rectangle layout.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "platform/behaviour.h"
#include "platform/scene.h"

namespace zk {

namespace render {
struct Texture;
}

class TypeRegistry;

// An image asset used by Image components; the pixels are decoded by the renderer.
struct Sprite {
    std::string name;
    std::string path;
    std::string bytes;  // the encoded image file (PNG)
    // Pixels already in memory (a screenshot's preview, say): drawn as they are, without
    // `bytes` and without decoding.
    std::shared_ptr<const render::Texture> pixels;
    int width = 0;      // 0 until decoded
    int height = 0;
};

// A persistent press binding: calls `operation` of the component `component` on `target`.
struct EventBinding {
    Ref<SceneObject> target;
    std::string component;
    std::string operation;
    nlohmann::json argument;          // int, float, string or bool argument (null: none)
    Ref<SceneObject> objectArgument;  // object or component argument
};

// Calls a binding; logs an error and returns false if its target or operation is missing.
bool invokeBinding(const EventBinding& binding);
// Checks a binding against the registry; empty when it can be called.
std::string checkBinding(const EventBinding& binding);

// Layout of a UI element inside its parent rectangle (pixels).
class RectTransform : public Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0.0f};
    glm::vec2 sizeDelta{100.0f, 100.0f};

    static void describe(TypeBuilder<RectTransform>& t);
};

// The element's layout on a narrow canvas: one narrower than its CanvasScaler's reference
// width, as a phone held upright or a square window gives when the scaler keeps the interface's
// size. There these values stand in for the RectTransform's, and `scale` multiplies the
// object's own scale; on a canvas as wide as the reference the RectTransform holds.
class NarrowLayout : public Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 anchoredPosition{0.0f};
    glm::vec2 sizeDelta{100.0f, 100.0f};
    float scale = 1.0f;

    std::string validateLoaded() const override;
    static void describe(TypeBuilder<NarrowLayout>& t);
};

// An animated panel. Show and Hide take the instant flag; without it the
// transition runs over `duration` seconds. The object is active while the View
// is shown or in transition.
class View : public Component {
public:
    float duration = 0.25f;

    void Show(bool instant);
    void Hide(bool instant);
    void ShowAnimated() { Show(false); }
    void HideAnimated() { Hide(false); }

    bool visible() const;      // shown (or showing)
    bool inTransition() const { return transition_ != Transition::None; }
    // 0 hidden .. 1 fully shown, for drawing the transition.
    float shownAmount() const { return shown_; }

    void onCreate() override;
    void onFrame() override;
    static void describe(TypeBuilder<View>& t);

private:
    enum class Transition { None, Showing, Hiding };
    Transition transition_ = Transition::None;
    float shown_ = 1.0f;
    bool visible_ = true;
};

class ProgressBar : public Component {
public:
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float value = 0.0f;

    void SetValue(float v);
    // Sets the value from a fraction 0..1 of the range.
    void SetProgress(float fraction);
    float fraction() const;
    static void describe(TypeBuilder<ProgressBar>& t);
};

// Three separate switches: the object's active flag, this component's enabled
// flag and `interactable`. Presses reach the scene's bindings and the
// listeners added at run time.
class Button : public Component {
public:
    bool interactable = true;
    std::vector<EventBinding> onClick;

    std::size_t addListener(std::function<void()> listener);
    void removeListener(std::size_t id);
    void removeAllListeners();
    bool canBePressed() const;
    // Presses the button as a user would; false (and nothing happens) if it cannot be pressed.
    bool press();
    // Runs the bindings and listeners regardless of the switches (a scripted invoke).
    void invoke();

    std::string validateLoaded() const override;
    static void describe(TypeBuilder<Button>& t);

private:
    std::vector<std::pair<std::size_t, std::function<void()>>> listeners_;
    std::size_t nextListener_ = 1;
};

class Text : public Component {
public:
    std::string text;
    glm::vec4 color{0.1f, 0.1f, 0.1f, 1.0f};
    float fontSize = 24.0f;
    int alignment = 1;  // 0 left, 1 centre, 2 right
    static void describe(TypeBuilder<Text>& t);
};

// Simple stretches the sprite over the rectangle. Sliced keeps the sprite's `border` (left,
// bottom, right, top, in sprite pixels) at its own size in the corners and stretches only the
// middle, so rounded corners stay round at any size; `pixelsPerUnit` sprite pixels make one
// canvas unit (2 for sprites drawn at twice the size they are shown).
class Image : public Component {
public:
    enum class Type { Simple = 0, Sliced = 1 };
    std::shared_ptr<Sprite> sprite;
    glm::vec4 color{1.0f};
    Type type = Type::Simple;
    glm::vec4 border{0.0f};
    float pixelsPerUnit = 1.0f;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<Image>& t);
};

class InputField : public Component {
public:
    std::string text;
    std::string placeholder;
    bool interactable = true;
    // A secret being typed (a passcode): drawn as one '*' per character, never as its text.
    bool password = false;
    static void describe(TypeBuilder<InputField>& t);
};

class CanvasGroup : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    static void describe(TypeBuilder<CanvasGroup>& t);
};

// Sizes a screen space canvas for the screen, so a layout made for `referenceResolution` holds
// in any window shape. Expand: the reference rectangle fits inside the screen and the canvas
// grows along the other side; Shrink: the screen fits inside the reference; MatchWidthOrHeight:
// a blend of the width and height ratios (0 follows the width, 1 the height). With
// `referenceFollowsOrientation` a screen taller than wide is matched against the reference
// turned upright (720 x 1280 for 1280 x 720), so the interface keeps its size when a phone
// turns and the canvas is then narrower than the reference (see NarrowLayout). Without a scaler
// the canvas object's local scale x is the scale factor.
class CanvasScaler : public Component {
public:
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
    glm::vec2 referenceResolution{1280.0f, 720.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::Expand;
    float matchWidthOrHeight = 0.0f;
    bool referenceFollowsOrientation = false;

    // Screen pixels per canvas unit on a screen of that size.
    float scaleFactor(glm::vec2 screenSize) const;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<CanvasScaler>& t);
};

class Canvas : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<SceneObject> worldCamera;
    int sortingOrder = 0;
    float planeDistance = 1.0f;
    static void describe(TypeBuilder<Canvas>& t);
};

void register_ui(TypeRegistry& registry);

}  // namespace zk
