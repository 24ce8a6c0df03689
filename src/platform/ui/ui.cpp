/*
 * Gives the UI components their behaviour and makes them known to the type registry. register_ui
 * names the component types, and each type's describe lists the fields and operations by which it
 * is reached through that registry. A press runs from Button::press or Button::invoke to
 * invokeBinding, which finds the component by type name and calls the operation through the
 * registry; checkBinding walks the same route beforehand for Button::validateLoaded. For Views,
 * Show and Hide choose a direction and onFrame moves the shown amount, switching the object off
 * when a hide ends. The rest clamps progress values, validates loaded fields and works out the
 * canvas scale.
 */
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- bindings

static Component* bindingTarget(const EventBinding& b) {
    // Looked up again on each call, so a target that has gone or has no such component gives null,
    // not a stale pointer.
    SceneObject* target = b.target.get();
    return target ? target->getComponentByTypeName(b.component) : nullptr;
}

// Goes from the target to the component type, the component on that target, the operation and last
// the argument, and returns the first problem found. The order matters: path() needs a target, and
// op->arg needs a known operation.
std::string checkBinding(const EventBinding& b) {
    const TypeRegistry* reg = currentRegistry();
    if (!b.target) return "a press binding has no target object";
    // Without a registry nothing more can be looked up, so the binding passes with only its target
    // checked.
    if (!reg) return {};
    const TypeInfo* type = reg->find(b.component);
    if (!type) return "a press binding names the unknown component type \"" + b.component + "\"";
    if (!bindingTarget(b)) return "the target \"" + b.target->path() + "\" of a press binding has no " + b.component;
    const OperationInfo* op = type->findOperation(b.operation);
    if (!op) return "a press binding names the unknown operation " + b.component + "." + b.operation;
    switch (op->arg) {
        case ArgKind::None: break;
        case ArgKind::Int:
            // The JSON library keeps 3 and 3.0 apart: 3 passes here, 3.0 does not.
            if (!b.argument.is_number_integer()) return b.component + "." + b.operation + " needs an integer argument";
            break;
        case ArgKind::Float:
            // Either kind of number will do, so both 3 and 3.5 pass.
            if (!b.argument.is_number()) return b.component + "." + b.operation + " needs a number argument";
            break;
        case ArgKind::String:
            if (!b.argument.is_string()) return b.component + "." + b.operation + " needs a string argument";
            break;
        case ArgKind::Bool:
            if (!b.argument.is_boolean()) return b.component + "." + b.operation + " needs a boolean argument";
            break;
        case ArgKind::Object:
        case ArgKind::Component:
            if (!b.objectArgument) return b.component + "." + b.operation + " needs an object argument";
            break;
    }
    return {};
}

// Repeats the lookup at press time, because the target may have gone since checkBinding ran. The
// argument's kind is not compared with the operation's here; that is checkBinding's part.
bool invokeBinding(const EventBinding& b) {
    const TypeRegistry* reg = currentRegistry();
    Component* c = bindingTarget(b);
    if (!reg || !c) {
        logError("A press binding has lost its target (" + b.component + "." + b.operation + ")");
        return false;
    }
    OpArg arg;
    arg.value = b.argument;
    arg.object = b.objectArgument.get();
    // An exception derived from std::exception ends here as a logged line, so one failing
    // operation does not keep Button::invoke from running the bindings after it.
    try {
        if (!reg->invoke(*c, b.operation, arg)) {
            logError("A press binding names the unknown operation " + b.component + "." + b.operation);
            return false;
        }
    } catch (const std::exception& e) {
        logError("Press binding " + b.component + "." + b.operation + " failed: " + e.what());
        return false;
    }
    return true;
}

// ---- RectTransform

void RectTransform::describe(TypeBuilder<RectTransform>& t) {
    t.field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("anchoredPosition", &RectTransform::anchoredPosition)
        .field("sizeDelta", &RectTransform::sizeDelta);
}

// ---- NarrowLayout

std::string NarrowLayout::validateLoaded() const {
    // The form !(scale > 0) also refuses NaN, for which every comparison is false; isfinite then
    // refuses infinity.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return "scale is a number above 0";
    return {};
}

void NarrowLayout::describe(TypeBuilder<NarrowLayout>& t) {
    t.field("anchorMin", &NarrowLayout::anchorMin)
        .field("anchorMax", &NarrowLayout::anchorMax)
        .field("pivot", &NarrowLayout::pivot)
        .field("anchoredPosition", &NarrowLayout::anchoredPosition)
        .field("sizeDelta", &NarrowLayout::sizeDelta)
        .field("scale", &NarrowLayout::scale);
}

// ---- View

void View::onCreate() {
    // The starting state follows the object's own active flag, without a transition: active means
    // fully shown, inactive means fully hidden.
    visible_ = sceneObject().activeSelf();
    shown_ = visible_ ? 1.0f : 0.0f;
}

// False as soon as Hide is called, although the object stays active until the transition has run
// out.
bool View::visible() const { return visible_ && sceneObject().activeSelf(); }

void View::Show(bool instant) {
    // Read before setActive, which would otherwise make every object look as if it had been active
    // already.
    const bool wasActive = sceneObject().activeSelf();
    visible_ = true;
    sceneObject().setActive(true);  // may create the View: its first show starts from hidden all the same
    // Comes after setActive because onCreate, when it runs inside that call, sees an active object
    // and sets shown_ to 1; without this line the first animated show would have nothing left to
    // animate.
    if (!wasActive) shown_ = 0.0f;
    if (instant || duration <= 0.0f) {
        transition_ = Transition::None;
        shown_ = 1.0f;
    } else if (shown_ < 1.0f) {
        transition_ = Transition::Showing;
    }
}

void View::Hide(bool instant) {
    visible_ = false;
    // A View under an inactive parent is hidden at once, as is one with no duration. Its own flag
    // is still cleared, so it stays hidden when the parent becomes active.
    if (instant || duration <= 0.0f || !sceneObject().activeInHierarchy()) {
        transition_ = Transition::None;
        shown_ = 0.0f;
        sceneObject().setActive(false);
        return;
    }
    // shown_ is left where it stands, so a hide begun at 0.6 goes down from 0.6 and takes only
    // that share of the duration.
    transition_ = Transition::Hiding;
}

void View::onFrame() {
    if (transition_ == Transition::None) return;
    // The share of the transition this frame covers: 0.05 s of a 0.25 s duration is a step of 0.2,
    // so a full transition takes about five frames. The lower bound avoids dividing by zero if
    // duration is set to 0 while a transition runs.
    float step = static_cast<float>(world().time().deltaTime) / std::max(duration, 1e-4f);
    if (transition_ == Transition::Showing) {
        shown_ = std::min(1.0f, shown_ + step);
        if (shown_ >= 1.0f) transition_ = Transition::None;
    } else {
        shown_ = std::max(0.0f, shown_ - step);
        if (shown_ <= 0.0f) {
            // The transition is closed before the object is switched off, so code that runs during
            // setActive no longer finds the View in transition.
            transition_ = Transition::None;
            sceneObject().setActive(false);
        }
    }
}

void View::describe(TypeBuilder<View>& t) {
    t.field("duration", &View::duration)
        .property<bool>("visible", [](const View& v) { return v.visible(); }, nullptr)
        .property<bool>("inTransition", [](const View& v) { return v.inTransition(); }, nullptr)
        .op("Show", &View::Show)
        .op("Hide", &View::Hide)
        .op("ShowAnimated", &View::ShowAnimated)
        .op("HideAnimated", &View::HideAnimated);
}

// ---- ProgressBar

void ProgressBar::SetValue(float v) { value = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue)); }
void ProgressBar::SetProgress(float fraction) { SetValue(minValue + (maxValue - minValue) * std::clamp(fraction, 0.0f, 1.0f)); }
// An empty range gives 0 instead of a division by zero. The result is not clamped, so a value
// written straight to the field outside the range gives a fraction outside 0..1.
float ProgressBar::fraction() const { return maxValue == minValue ? 0.0f : (value - minValue) / (maxValue - minValue); }

void ProgressBar::describe(TypeBuilder<ProgressBar>& t) {
    t.field("minValue", &ProgressBar::minValue)
        .field("maxValue", &ProgressBar::maxValue)
        .field("value", &ProgressBar::value)
        .op("SetProgress", &ProgressBar::SetProgress)
        .op("SetValue", &ProgressBar::SetValue);
}

// ---- Button

std::size_t Button::addListener(std::function<void()> listener) {
    // Ids start at 1 and are not used again, even after removeAllListeners, so an old id cannot
    // remove a newer listener.
    std::size_t id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Button::removeListener(std::size_t id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Button::removeAllListeners() { listeners_.clear(); }

// Beyond the button's own switches, walks from its object up through the parents. One enabled
// CanvasGroup that is not interactable blocks the press, whatever groups above or below it say; a
// disabled group has no say.
bool Button::canBePressed() const {
    if (!sceneObject().activeInHierarchy() || !enabled() || !interactable) return false;
    for (const SceneObject* o = &sceneObject(); o; o = o->parent())
        for (auto* g : o->getComponents<CanvasGroup>())
            if (g->enabled() && !g->interactable) return false;
    return true;
}

bool Button::press() {
    if (!canBePressed()) return false;
    invoke();
    return true;
}

void Button::invoke() {
    // Tells, after the bindings have run, whether this button still exists; touching listeners_ on
    // a destroyed button would read freed memory.
    Ref<Button> self(this);
    auto bindings = onClick;  // a binding may change the list or destroy the button
    for (auto& b : bindings) invokeBinding(b);
    if (!self) return;
    // Copied so that listeners may add or remove listeners while the loop runs. One removed by an
    // earlier listener still runs in this press, and one added waits for the next.
    auto listeners = listeners_;
    for (auto& [id, fn] : listeners)
        if (fn) fn();
}

// Stops at the first binding that cannot be called and names its place counted from 0, so the
// third one is reported as onClick[2].
std::string Button::validateLoaded() const {
    for (std::size_t i = 0; i < onClick.size(); ++i)
        if (auto problem = checkBinding(onClick[i]); !problem.empty()) return "onClick[" + std::to_string(i) + "]: " + problem;
    return {};
}

void Button::describe(TypeBuilder<Button>& t) {
    // The Press operation is bound to invoke, not press, so calling it by name runs the button
    // whatever its switches say.
    t.field("interactable", &Button::interactable).field("onClick", &Button::onClick).op("Press", &Button::invoke);
}

void Text::describe(TypeBuilder<Text>& t) {
    t.field("text", &Text::text).field("color", &Text::color).field("fontSize", &Text::fontSize).field("alignment", &Text::alignment);
}

std::string Image::validateLoaded() const {
    if (!(pixelsPerUnit > 0.0f) || !std::isfinite(pixelsPerUnit)) return "pixelsPerUnit must be above 0";
    // A border of 0 is allowed on any side; negative sizes, NaN and infinity are refused.
    for (int i = 0; i < 4; ++i)
        if (!(border[i] >= 0.0f) || !std::isfinite(border[i])) return "border takes four sizes of 0 or more (left, bottom, right, top)";
    return {};
}

void Image::describe(TypeBuilder<Image>& t) {
    t.field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("type", &Image::type)
        .field("border", &Image::border)
        .field("pixelsPerUnit", &Image::pixelsPerUnit);
}

// Compares the screen with the reference on each axis and picks or blends the two ratios. For a
// 1280 x 720 reference, a 1920 x 720 screen has ratios 1.5 and 1: Expand gives 1, so the canvas is
// 1920 units wide, and Shrink gives 1.5.
float CanvasScaler::scaleFactor(glm::vec2 screen) const {
    // At least one pixel each way, so a window of size 0 gives neither a zero factor nor the
    // logarithm of 0.
    const glm::vec2 screenSize = glm::max(screen, glm::vec2(1.0f));
    // A square screen does not count as turned. On a 720 x 1280 screen a 1280 x 720 reference is
    // swapped and Expand gives 1; unswapped it would give 0.5625.
    const bool turned = referenceFollowsOrientation && screenSize.y > screenSize.x;
    const glm::vec2 reference = turned ? glm::vec2(referenceResolution.y, referenceResolution.x) : referenceResolution;
    const glm::vec2 ratio = screenSize / reference;
    float factor = 1.0f;
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand: factor = std::min(ratio.x, ratio.y); break;
        case ScreenMatchMode::Shrink: factor = std::max(ratio.x, ratio.y); break;
        case ScreenMatchMode::MatchWidthOrHeight: {
            // Blended in log space, so a screen twice as wide and half as high gives 1 at 0.5.
            const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
            // Ratios of 2 and 0.5 become 1 and -1; at t = 0.25 the mix is 0.5, and exp2 makes that
            // about 1.41.
            factor = std::exp2(glm::mix(std::log2(ratio.x), std::log2(ratio.y), t));
            break;
        }
    }
    return factor;
}

std::string CanvasScaler::validateLoaded() const {
    // scaleFactor divides by both sides, so neither may be 0, NaN or infinite.
    if (!(referenceResolution.x >= 1.0f) || !(referenceResolution.y >= 1.0f) || !std::isfinite(referenceResolution.x) ||
        !std::isfinite(referenceResolution.y))
        return "referenceResolution takes a width and a height of at least 1";
    return {};
}

void CanvasScaler::describe(TypeBuilder<CanvasScaler>& t) {
    t.field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .field("referenceFollowsOrientation", &CanvasScaler::referenceFollowsOrientation);
}

void InputField::describe(TypeBuilder<InputField>& t) {
    t.field("text", &InputField::text).field("placeholder", &InputField::placeholder).field("interactable", &InputField::interactable)
        .field("password", &InputField::password);
}

void CanvasGroup::describe(TypeBuilder<CanvasGroup>& t) {
    t.field("alpha", &CanvasGroup::alpha).field("interactable", &CanvasGroup::interactable).field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

void Canvas::describe(TypeBuilder<Canvas>& t) {
    t.field("renderMode", &Canvas::renderMode)
        .field("worldCamera", &Canvas::worldCamera)
        .field("sortingOrder", &Canvas::sortingOrder)
        .field("planeDistance", &Canvas::planeDistance);
}

void register_ui(TypeRegistry& r) {
    r.record<EventBinding>("EventBinding")
        .field("target", &EventBinding::target)
        .field("component", &EventBinding::component)
        .field("operation", &EventBinding::operation)
        .field("argument", &EventBinding::argument)
        .field("objectArgument", &EventBinding::objectArgument);
    r.enumeration<Canvas::RenderMode>("RenderMode", {{"ScreenSpaceOverlay", Canvas::RenderMode::ScreenSpaceOverlay},
                                                     {"ScreenSpaceCamera", Canvas::RenderMode::ScreenSpaceCamera},
                                                     {"WorldSpace", Canvas::RenderMode::WorldSpace}});
    r.enumeration<Image::Type>("ImageType", {{"Simple", Image::Type::Simple}, {"Sliced", Image::Type::Sliced}});
    r.enumeration<CanvasScaler::ScreenMatchMode>("ScreenMatchMode",
                                                 {{"MatchWidthOrHeight", CanvasScaler::ScreenMatchMode::MatchWidthOrHeight},
                                                  {"Expand", CanvasScaler::ScreenMatchMode::Expand},
                                                  {"Shrink", CanvasScaler::ScreenMatchMode::Shrink}});
    r.asset<Sprite>("Sprite", [](const std::string& bytes, const std::string& path) {
        auto s = std::make_shared<Sprite>();
        s->path = path;
        auto slash = path.find_last_of('/');
        // The name is what follows the last slash, extension included: "icons/star.png" gives
        // "star.png", and a path without a slash is the name itself.
        s->name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The file is kept encoded; width and height stay 0 here.
        s->bytes = bytes;
        return s;
    });
    r.add<RectTransform>("RectTransform");
    r.add<NarrowLayout>("NarrowLayout");
    r.add<View>("View");
    r.add<ProgressBar>("ProgressBar");
    r.add<Button>("Button");
    r.add<Text>("Text");
    r.add<Image>("Image");
    r.add<InputField>("InputField");
    r.add<CanvasGroup>("CanvasGroup");
    r.add<Canvas>("Canvas");
    r.add<CanvasScaler>("CanvasScaler");
}

}  // namespace zk
