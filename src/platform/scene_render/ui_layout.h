#pragma once
// Where UI elements are: RectTransform layout inside a Canvas (anchors, pivot, size, the
// element's own position, rotation and scale), the canvas placed on screen or in front of its
// camera, and conversions between an element and the canvas's world. The renderer and the
// Behaviours that move UI elements share this code, so what is drawn is where they put it.

#include <glm/glm.hpp>

#include "platform/render/frame.h"

namespace zk {

class Canvas;
class Camera;
class SceneObject;

// Turns a Camera component into the renderer's camera view (no background, no sky).
render::CameraView cameraViewOf(const Camera& camera);

// A canvas as the renderer draws it: the placement of its plane (items left empty) and the
// size of its root rectangle in canvas units.
struct CanvasPlacement {
    render::CanvasPass pass;
    glm::vec2 size{0.0f};
    render::UiRect rootRect;  // the root rectangle in its own local space (origin at its pivot)
    // Canvas root local space to canvas units
    // (origin at the bottom-left corner).
    glm::mat4 rootToCanvas{1.0f};
    // Narrower than the CanvasScaler's reference width: elements take their NarrowLayout.
    bool narrow = false;
};

// Screen space canvases: scale factor = the canvas's CanvasScaler for the screen size, else the
// canvas object's local scale x (1 when not set),
// the root rectangle covers the screen. Camera space: the plane lies planeDistance in front
// of worldCamera and fills its view (without a camera it is drawn as screen space). World
// space: the canvas object's transform places its RectTransform rectangle.
CanvasPlacement placeCanvas(const Canvas& canvas, int screenW, int screenH);

// An element's rectangle in its own local space (origin at its pivot) and the matrix from that
// space to canvas units (the UiDraw transform).
struct ElementLayout {
    render::UiRect rect;
    glm::mat4 toCanvas{1.0f};
    bool valid = false;  // false when the object is not under a Canvas
    bool narrow = false;  // the canvas is narrow (CanvasPlacement::narrow)
};

// The canvas an element belongs to (the nearest Canvas above it, itself included).
Canvas* canvasOf(const SceneObject& element);
ElementLayout layoutElement(const SceneObject& element, const CanvasPlacement& canvas);
// The same, one step at a time for a walk down the hierarchy: the canvas root's layout, then
// each child's from its parent's (an object without a RectTransform fills its parent).
ElementLayout layoutRoot(const CanvasPlacement& canvas);
ElementLayout layoutChild(const SceneObject& child, const ElementLayout& parent);

// The element's pivot in the canvas's world (screen pixels for a screen space canvas, world
// units otherwise), and the inverse: moves the element's anchoredPosition (and its local z)
// so that its pivot lands on a world point.
glm::vec3 uiWorldPosition(const SceneObject& element, int screenW, int screenH);
void setUiWorldPosition(SceneObject& element, glm::vec3 world, int screenW, int screenH);

}  // namespace zk
