/*
 * Places UI canvases and works out where each element under them lies. A canvas is first turned
 * into a placement: a root rectangle in canvas units, a matrix from root space to canvas units,
 * and a pass that says how canvas units reach the screen or the world. Layout then walks from the
 * canvas object down to the element, deriving each rectangle and matrix from its parent's alone,
 * so the placement must be built first and from the same canvas. Moving an element inverts the
 * same walk, so the layout formula and its inverse have to change together.
 */
#include "platform/scene_render/ui_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/graphics.h"
#include "platform/render/projection.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

render::CameraView cameraViewOf(const Camera& camera) {
    render::CameraView v;
    v.view = camera.viewMatrix();
    v.projection = camera.cameraProjection;
    // The field of view depends on the viewport's aspect; placeCanvas later sizes a camera-space
    // canvas plane from this value.
    v.fovY = camera.verticalFieldOfView(camera.viewportAspect());
    v.nearZ = camera.nearClipPlane;
    v.farZ = camera.farClipPlane;
    switch (camera.clearFlags) {
        case Camera::ClearFlags::Skybox: v.clearMode = render::CameraView::ClearMode::Skybox; break;
        case Camera::ClearFlags::SolidColor: v.clearMode = render::CameraView::ClearMode::SolidColor; break;
        case Camera::ClearFlags::Depth: v.clearMode = render::CameraView::ClearMode::DepthOnly; break;
        case Camera::ClearFlags::Nothing: v.clearMode = render::CameraView::ClearMode::Nothing; break;
    }
    v.clearColor = camera.backgroundColor;
    v.viewport = camera.rect;
    v.cullingMask = camera.cullingMask;
    return v;
}

namespace {

// Gives null for an empty reference, an inactive object or a disabled camera. placeCanvas then
// looks for another camera for a world space canvas, and draws a camera-space canvas as screen
// space.
Camera* cameraOn(const Ref<SceneObject>& ref) {
    SceneObject* o = ref.get();
    if (!o || !o->activeInHierarchy()) return nullptr;
    Camera* c = o->getComponent<Camera>();
    return c && c->isActiveAndEnabled() ? c : nullptr;
}

// Screen pixels per canvas unit: the CanvasScaler's answer for the screen (or the camera's
// viewport), else the canvas object's local scale x.
float scaleFactorOf(const Canvas& canvas, glm::vec2 screenSize) {
    if (const CanvasScaler* scaler = canvas.sceneObject().getComponent<CanvasScaler>(); scaler && scaler->enabled()) {
        const float s = scaler->scaleFactor(screenSize);
        // Zero, negative, NaN and infinite answers are passed over, because the result divides the
        // screen size in placeCanvas.
        if (s > 1e-6f && std::isfinite(s)) return s;
    }
    const float s = canvas.transform().localScale.x;
    return s > 1e-6f ? s : 1.0f;
}

// A canvas narrower than its scaler's reference width (by more than rounding).
bool isNarrow(const Canvas& canvas, glm::vec2 size) {
    const CanvasScaler* scaler = canvas.sceneObject().getComponent<CanvasScaler>();
    // The half unit absorbs division error: with a reference width of 800, a canvas 799.6 wide is
    // not narrow, while one 799.4 wide is.
    return scaler && scaler->enabled() && size.x < scaler->referenceResolution.x - 0.5f;
}

// The lowest-depth enabled camera, which a world space canvas without its own camera is seen through.
Camera* firstCamera(const Canvas& canvas) {
    Camera* best = nullptr;
    // The strict comparison keeps the first camera found when depths are equal. The result is null
    // when the world has no camera.
    for (Camera* c : canvas.world().findObjectsOfType<Camera>())
        if (!best || c->depth < best->depth) best = c;
    return best;
}

// A rectangle measured from the element's own pivot, so local (0, 0) is the pivot and toCanvas
// carries it to its place on the canvas. The narrow flag travels down unchanged from the root.
struct Local {
    render::UiRect rect;
    glm::mat4 toCanvas{1.0f};
    bool narrow = false;
};

// The anchors, pivot and size an element is laid out with: its RectTransform's, or on a narrow
// canvas its NarrowLayout's; an object without a RectTransform fills its parent.
struct RectValues {
    glm::vec2 anchorMin{0.0f}, anchorMax{1.0f}, pivot{0.5f}, anchored{0.0f}, sizeDelta{0.0f};
    float scale = 1.0f;
};

// NarrowLayout replaces the values as a whole, never field by field, and is ignored on an object
// without a RectTransform. Only NarrowLayout brings an extra scale; otherwise it is 1.
RectValues rectValuesOf(const SceneObject& element, bool narrow) {
    RectValues v;
    const RectTransform* rt = element.getComponent<RectTransform>();
    if (!rt) return v;
    const NarrowLayout* n = narrow ? element.getComponent<NarrowLayout>() : nullptr;
    // The braces fill RectValues by position, so both lists must follow the order of its fields.
    if (n && n->enabled()) return {n->anchorMin, n->anchorMax, n->pivot, n->anchoredPosition, n->sizeDelta, n->scale};
    return {rt->anchorMin, rt->anchorMax, rt->pivot, rt->anchoredPosition, rt->sizeDelta, 1.0f};
}

// One step down the hierarchy: the child's rectangle and matrix from its parent's.
Local childLayout(const SceneObject& child, const Local& parent) {
    const RectValues v = rectValuesOf(child, parent.narrow);
    const glm::vec2 anchorMin = v.anchorMin, anchorMax = v.anchorMax, pivot = v.pivot, anchored = v.anchored, sizeDelta = v.sizeDelta;
    const glm::vec2 psize = parent.rect.size();
    const glm::vec2 aMin = parent.rect.min + anchorMin * psize;
    const glm::vec2 aMax = parent.rect.min + anchorMax * psize;
    // With equal anchors sizeDelta is the size itself; with stretched anchors it is added to the
    // span. In a parent 800 wide, anchors 0 to 1 and a sizeDelta of -20 give 780.
    const glm::vec2 size = (aMax - aMin) + sizeDelta;
    // The pivot picks a point between the anchors, then the offset is added. In an 800x600 parent
    // centred on its pivot, anchors and pivot at (1, 1) with anchored (-10, -10) put the pivot at
    // (390, 290).
    const glm::vec2 pivotPos = aMin + (aMax - aMin) * pivot + anchored;
    const Transform& t = child.transform();
    glm::vec3 scale = t.localScale * glm::vec3(v.scale, v.scale, 1.0f);
    // A View in transition grows from 85 % to full size while it fades in (and back when hiding).
    if (const View* view = child.getComponent<View>(); view && view->inTransition()) {
        // Half shown gives 0.925. The clamp keeps a shown amount outside 0 to 1 from shrinking or
        // enlarging the view further.
        const float k = 0.85f + 0.15f * std::clamp(view->shownAmount(), 0.0f, 1.0f);
        scale *= glm::vec3(k, k, 1.0f);
    }
    Local out;
    out.narrow = parent.narrow;
    // Scale stays out of the rectangle and lives only in the matrix, so children are laid out
    // against the unscaled size and inherit the scale through toCanvas.
    out.rect.min = -pivot * size;
    out.rect.max = (glm::vec2(1.0f) - pivot) * size;
    // Read from the right: scale, rotate, then move to the pivot's place in the parent. As the
    // rectangle is measured from the pivot, both scaling and rotation turn about it. The object's
    // localPosition comes on top of the anchored position, which setUiWorldPosition has to
    // subtract again.
    out.toCanvas = parent.toCanvas *
                   glm::translate(glm::mat4(1.0f), glm::vec3(pivotPos + glm::vec2(t.localPosition), t.localPosition.z)) *
                   glm::mat4_cast(t.localRotation) * glm::scale(glm::mat4(1.0f), scale);
    return out;
}

// The canvas object's own RectTransform is not read here; placeCanvas has already worked its
// effect into the placement.
Local rootLayout(const CanvasPlacement& canvas) {
    Local root;
    root.rect = canvas.rootRect;
    root.toCanvas = canvas.rootToCanvas;
    root.narrow = canvas.narrow;
    return root;
}

// The chain of objects from the canvas object (first) down to the element (last).
std::vector<const SceneObject*> chainTo(const SceneObject& element, const Canvas& canvas) {
    std::vector<const SceneObject*> chain;
    for (const SceneObject* o = &element; o; o = o->parent()) {
        chain.push_back(o);
        // Stopping here keeps ancestors of the canvas out of the layout; their transforms matter
        // only through the placement.
        if (o == &canvas.sceneObject()) break;
    }
    return {chain.rbegin(), chain.rend()};
}

}  // namespace

// Chooses among three placements. World space returns first, camera space needs a usable camera,
// and everything else ends in the screen space case at the bottom.
CanvasPlacement placeCanvas(const Canvas& canvas, int screenW, int screenH) {
    CanvasPlacement out;
    Camera* cam = cameraOn(canvas.worldCamera);
    if (canvas.renderMode == Canvas::RenderMode::WorldSpace) {
        const RectTransform* rt = canvas.sceneObject().getComponent<RectTransform>();
        const glm::vec2 size = rt ? rt->sizeDelta : glm::vec2(100.0f);
        const glm::vec2 pivot = rt ? rt->pivot : glm::vec2(0.5f);
        if (!cam) cam = firstCamera(canvas);
        out.size = size;
        // Canvas units: origin at the rectangle's bottom-left; the root's pivot is the object's origin.
        const glm::mat4 unpivot = glm::translate(glm::mat4(1.0f), glm::vec3(-pivot * size, 0.0f));
        out.rootRect = {-pivot * size, (glm::vec2(1.0f) - pivot) * size};
        // Moves the root's bottom-left corner to (0, 0). The unpivot matrix in canvasToWorld
        // undoes this shift, so the root's pivot lands exactly on the object's origin.
        out.rootToCanvas = glm::translate(glm::mat4(1.0f), glm::vec3(pivot * size, 0.0f));
        out.pass.space = render::CanvasPass::Space::Camera;
        out.pass.canvasToWorld = canvas.transform().localToWorldMatrix() * unpivot;
        if (cam) out.pass.camera = cameraViewOf(*cam);
        // The narrow flag stays false on this path, so NarrowLayout has no effect on world space
        // canvases.
        return out;
    }
    if (canvas.renderMode == Canvas::RenderMode::ScreenSpaceCamera && cam) {
        out.pass.camera = cameraViewOf(*cam);
        const glm::ivec4 vp = render::viewportPixels(out.pass.camera, screenW, screenH);
        // The canvas is scaled for the camera's viewport rather than the whole screen. The minimum
        // of one pixel keeps the size above zero, which the division by out.size.y below relies
        // on.
        const float sf = scaleFactorOf(canvas, glm::vec2(std::max(vp.z, 1), std::max(vp.w, 1)));
        out.size = glm::vec2(std::max(vp.z, 1), std::max(vp.w, 1)) / sf;
        out.narrow = isNarrow(canvas, out.size);
        out.rootRect = {-out.size * 0.5f, out.size * 0.5f};
        out.rootToCanvas = glm::translate(glm::mat4(1.0f), glm::vec3(out.size * 0.5f, 0.0f));
        const float d = canvas.planeDistance;
        // World units per canvas unit: the height visible at distance d divided by the canvas
        // height. At 90 degrees and d = 10 the view is 20 high, so a canvas 1000 high gets k =
        // 0.02 and fills it from top to bottom.
        const float k = 2.0f * d * std::tan(glm::radians(out.pass.camera.fovY) * 0.5f) / out.size.y;
        out.pass.space = render::CanvasPass::Space::Camera;
        out.pass.scaleFactor = sf;
        // In view space the camera looks down -Z with +X to the right of the screen.
        out.pass.canvasToWorld = glm::inverse(out.pass.camera.view) * glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -d}) *
                                 glm::scale(glm::mat4(1.0f), {k, k, k}) *
                                 glm::translate(glm::mat4(1.0f), glm::vec3(-out.size * 0.5f, 0.0f));
        return out;
    }
    const glm::vec2 screen(static_cast<float>(std::max(screenW, 1)), static_cast<float>(std::max(screenH, 1)));
    const float sf = scaleFactorOf(canvas, screen);
    // Pixels divided by pixels per unit: a 1600x1200 screen with a factor of 2 gives a canvas of
    // 800x600 units.
    out.size = screen / sf;
    out.narrow = isNarrow(canvas, out.size);
    out.rootRect = {-out.size * 0.5f, out.size * 0.5f};
    out.rootToCanvas = glm::translate(glm::mat4(1.0f), glm::vec3(out.size * 0.5f, 0.0f));
    out.pass.space = render::CanvasPass::Space::Screen;
    out.pass.scaleFactor = sf;
    return out;
}

// The search starts at the element itself, so a canvas nested in another is its own root, and its
// children belong to it.
Canvas* canvasOf(const SceneObject& element) {
    for (const SceneObject* o = &element; o; o = o->parent())
        if (Canvas* c = o->getComponent<Canvas>()) return c;
    return nullptr;
}

ElementLayout layoutElement(const SceneObject& element, const CanvasPlacement& placement) {
    ElementLayout out;
    const Canvas* canvas = canvasOf(element);
    if (!canvas) return out;
    Local l = rootLayout(placement);
    const auto chain = chainTo(element, *canvas);
    // Entry 0 is the canvas object, which rootLayout already covers. For the canvas itself the
    // loop does not run and the root's layout is returned.
    for (std::size_t i = 1; i < chain.size(); ++i) l = childLayout(*chain[i], l);
    out.rect = l.rect;
    out.toCanvas = l.toCanvas;
    out.valid = true;
    out.narrow = l.narrow;
    return out;
}

ElementLayout layoutRoot(const CanvasPlacement& canvas) {
    const Local l = rootLayout(canvas);
    return {l.rect, l.toCanvas, true, l.narrow};
}

// The result is marked valid whatever the parent says, so the parent must come from layoutRoot or
// an earlier valid step.
ElementLayout layoutChild(const SceneObject& child, const ElementLayout& parent) {
    const Local l = childLayout(child, Local{parent.rect, parent.toCanvas, parent.narrow});
    return {l.rect, l.toCanvas, true, l.narrow};
}

glm::vec3 uiWorldPosition(const SceneObject& element, int screenW, int screenH) {
    const Canvas* canvas = canvasOf(element);
    if (!canvas) return element.transform().position();
    const CanvasPlacement placement = placeCanvas(*canvas, screenW, screenH);
    const ElementLayout l = layoutElement(element, placement);
    // The local origin is the pivot, so transforming the zero point gives its position without
    // using the rectangle.
    return glm::vec3(render::canvasToWorldMatrix(placement.pass) * l.toCanvas * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

void setUiWorldPosition(SceneObject& element, glm::vec3 world, int screenW, int screenH) {
    const Canvas* canvas = canvasOf(element);
    // The canvas object and objects outside a canvas or without a parent are not placed by
    // anchors, so their transform is set directly.
    if (!canvas || &canvas->sceneObject() == &element || !element.parent()) {
        element.transform().setPosition(world);
        return;
    }
    const CanvasPlacement placement = placeCanvas(*canvas, screenW, screenH);
    Local parent = rootLayout(placement);
    const auto chain = chainTo(*element.parent(), *canvas);
    for (std::size_t i = 1; i < chain.size(); ++i) parent = childLayout(*chain[i], parent);
    // Only the parent's matrix is inverted: the element's own rotation and scale turn about its
    // pivot and cannot move it.
    const glm::mat4 toParent = glm::inverse(render::canvasToWorldMatrix(placement.pass) * parent.toCanvas);
    const glm::vec3 p = glm::vec3(toParent * glm::vec4(world, 1.0f));
    Transform& t = element.transform();
    if (RectTransform* rt = element.getComponent<RectTransform>()) {
        // The position moved is the one the element is laid out with now.
        NarrowLayout* n = parent.narrow ? element.getComponent<NarrowLayout>() : nullptr;
        // A disabled NarrowLayout counts as absent, as in rectValuesOf; writing to it would leave
        // the element where it was.
        if (n && !n->enabled()) n = nullptr;
        const glm::vec2 anchorMin = n ? n->anchorMin : rt->anchorMin, anchorMax = n ? n->anchorMax : rt->anchorMax;
        const glm::vec2 psize = parent.rect.size();
        const glm::vec2 aMin = parent.rect.min + anchorMin * psize;
        const glm::vec2 aMax = parent.rect.min + anchorMax * psize;
        // Solves childLayout's pivot formula for the anchored position. With the reference at
        // (400, 300), a target of (390, 290) and no localPosition, the new value is (-10, -10).
        const glm::vec2 reference = aMin + (aMax - aMin) * (n ? n->pivot : rt->pivot);
        (n ? n->anchoredPosition : rt->anchoredPosition) = glm::vec2(p) - reference - glm::vec2(t.localPosition);
    } else {
        // A plain object fills its parent, so its pivot sits at the parent's centre.
        const glm::vec2 centre = parent.rect.min + parent.rect.size() * 0.5f;
        t.localPosition.x = p.x - centre.x;
        t.localPosition.y = p.y - centre.y;
    }
    // Depth has no anchored counterpart, so both branches store it in the transform, where
    // childLayout reads it.
    t.localPosition.z = p.z;
}

}  // namespace zk
