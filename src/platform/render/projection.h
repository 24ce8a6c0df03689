#pragma once
// World, viewport, screen and canvas conversions that agree with what Renderer draws.
// Screen points are pixels, origin bottom-left, Y up; viewport points are 0..1 in the camera's rect.

#include <glm/glm.hpp>

#include "platform/render/frame.h"

namespace zk::render {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // unit length
};

// The camera's projection at this screen size (see CameraView::projection).
glm::mat4 projectionMatrix(const CameraView& camera, int screenW, int screenH);
// The camera's viewport in pixels: x, y (bottom-left), width, height.
glm::ivec4 viewportPixels(const CameraView& camera, int screenW, int screenH);
// x, y: screen pixel (centre of pixel i is i + 0.5); z: distance in front of the camera
// along its view axis (negative behind it).
glm::vec3 worldToScreen(const CameraView& camera, glm::vec3 world, int screenW, int screenH);
// A ray from the near plane through a point of the viewport (0,0 bottom-left, 1,1 top-right).
Ray viewportPointToRay(const CameraView& camera, glm::vec2 viewport01, int screenW, int screenH);
Ray screenPointToRay(const CameraView& camera, glm::vec2 screenPoint, int screenW, int screenH);

// Canvas units to world (camera space) or to screen pixels with z = 0 (screen space).
glm::mat4 canvasToWorldMatrix(const CanvasPass& canvas);
// A point of an item's local space (the space of its UiRect) in world or screen terms.
glm::vec3 localToWorld(const CanvasPass& canvas, const glm::mat4& itemTransform, glm::vec2 local);
// The point of the item's local plane under a screen point; false when the plane is
// seen edge-on or lies behind the camera.
bool screenPointToLocalPointInRectangle(const CanvasPass& canvas, const glm::mat4& itemTransform,
                                        glm::vec2 screenPoint, int screenW, int screenH, glm::vec2* local);
bool rectangleContainsScreenPoint(const CanvasPass& canvas, const UiRect& rect, const glm::mat4& itemTransform,
                                  glm::vec2 screenPoint, int screenW, int screenH);

}  // namespace zk::render
