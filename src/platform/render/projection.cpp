/*
 * Converts points between world, viewport, screen pixels and canvas units. The camera conversions
 * build on projectionMatrix and viewportPixels, so that picking uses the same numbers as drawing.
 * A hit test turns the screen point into a ray, meets it with the item's plane and checks the
 * local point against the rectangle. No state is kept.
 */
#include "platform/render/projection.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace zk::render {

CameraView CameraView::lookAt(glm::vec3 eye, glm::vec3 target, glm::vec3 up) {
    CameraView c;
    c.view = glm::lookAt(eye, target, up);
    return c;
}

glm::ivec4 viewportPixels(const CameraView& camera, int screenW, int screenH) {
    const glm::vec4 v = glm::clamp(camera.viewport, glm::vec4(0.0f), glm::vec4(1.0f));
    // Rounds edges, not sizes, so that neighbours share an edge: on 101 pixels two halves become
    // 0..51 and 51..101, without gap or overlap.
    const int x0 = static_cast<int>(std::lround(v.x * screenW));
    const int y0 = static_cast<int>(std::lround(v.y * screenH));
    const int x1 = static_cast<int>(std::lround(std::min(v.x + v.z, 1.0f) * screenW));
    const int y1 = static_cast<int>(std::lround(std::min(v.y + v.w, 1.0f) * screenH));
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

glm::mat4 projectionMatrix(const CameraView& camera, int screenW, int screenH) {
    // An all-zero matrix means that none was given, and one is built from fovY and the viewport's
    // aspect.
    if (camera.projection != glm::mat4(0.0f)) return camera.projection;
    const glm::ivec4 vp = viewportPixels(camera, screenW, screenH);
    const float aspect = vp.w > 0 && vp.z > 0 ? static_cast<float>(vp.z) / static_cast<float>(vp.w) : 1.0f;
    return glm::perspective(glm::radians(camera.fovY), aspect, camera.nearZ, camera.farZ);
}

glm::vec3 worldToScreen(const CameraView& camera, glm::vec3 world, int screenW, int screenH) {
    const glm::vec4 viewPos = camera.view * glm::vec4(world, 1.0f);
    const glm::vec4 clip = projectionMatrix(camera, screenW, screenH) * viewPos;
    const glm::ivec4 vp = viewportPixels(camera, screenW, screenH);
    // Keeps a point in the eye's plane from dividing by zero. Under perspective a point behind the
    // eye comes out mirrored, so check the returned z before using x and y.
    const float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    const glm::vec2 ndc = glm::vec2(clip) / w;
    return {vp.x + (ndc.x * 0.5f + 0.5f) * vp.z, vp.y + (ndc.y * 0.5f + 0.5f) * vp.w, -viewPos.z};
}

Ray viewportPointToRay(const CameraView& camera, glm::vec2 viewport01, int screenW, int screenH) {
    const glm::mat4 inv = glm::inverse(projectionMatrix(camera, screenW, screenH) * camera.view);
    const glm::vec2 ndc = viewport01 * 2.0f - 1.0f;
    glm::vec4 nearP = inv * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 farP = inv * glm::vec4(ndc, 1.0f, 1.0f);
    // Unprojected points are homogeneous; each needs its own divide before they can be subtracted.
    nearP /= nearP.w;
    farP /= farP.w;
    return {glm::vec3(nearP), glm::normalize(glm::vec3(farP - nearP))};
}

Ray screenPointToRay(const CameraView& camera, glm::vec2 screenPoint, int screenW, int screenH) {
    const glm::ivec4 vp = viewportPixels(camera, screenW, screenH);
    // A point outside the viewport gives a fraction outside 0..1 and still a ray; the max only
    // avoids dividing by zero.
    const glm::vec2 p01((screenPoint.x - vp.x) / std::max(vp.z, 1), (screenPoint.y - vp.y) / std::max(vp.w, 1));
    return viewportPointToRay(camera, p01, screenW, screenH);
}

glm::mat4 canvasToWorldMatrix(const CanvasPass& canvas) {
    if (canvas.space == CanvasPass::Space::Camera) return canvas.canvasToWorld;
    return glm::scale(glm::mat4(1.0f), glm::vec3(canvas.scaleFactor, canvas.scaleFactor, 1.0f));
}

glm::vec3 localToWorld(const CanvasPass& canvas, const glm::mat4& itemTransform, glm::vec2 local) {
    return glm::vec3(canvasToWorldMatrix(canvas) * itemTransform * glm::vec4(local, 0.0f, 1.0f));
}

bool screenPointToLocalPointInRectangle(const CanvasPass& canvas, const glm::mat4& itemTransform,
                                        glm::vec2 screenPoint, int screenW, int screenH, glm::vec2* local) {
    const glm::mat4 toWorld = canvasToWorldMatrix(canvas) * itemTransform;
    const glm::mat4 toLocal = glm::inverse(toWorld);
    Ray ray;
    if (canvas.space == CanvasPass::Space::Screen) {
        // A screen canvas has pixels as its world, so the ray runs straight down -Z from z = 1.
        ray.origin = glm::vec3(screenPoint, 1.0f);
        ray.direction = {0.0f, 0.0f, -1.0f};
    } else {
        ray = screenPointToRay(canvas.camera, screenPoint, screenW, screenH);
    }
    // Intersect with the item's z = 0 plane in its local space.
    const glm::vec3 o = glm::vec3(toLocal * glm::vec4(ray.origin, 1.0f));
    // With w = 0 the translation leaves the direction alone.
    const glm::vec3 d = glm::vec3(toLocal * glm::vec4(ray.direction, 0.0f));
    // Measured against the length of d, so the item's scale does not shift the limit.
    if (std::abs(d.z) < 1e-6f * glm::length(d)) return false;  // edge-on
    const float t = -o.z / d.z;
    if (t < 0.0f) return false;
    if (local) *local = glm::vec2(o + d * t);
    return true;
}

bool rectangleContainsScreenPoint(const CanvasPass& canvas, const UiRect& rect, const glm::mat4& itemTransform,
                                  glm::vec2 screenPoint, int screenW, int screenH) {
    glm::vec2 local;
    // The order matters: local is written only when the first call succeeds.
    return screenPointToLocalPointInRectangle(canvas, itemTransform, screenPoint, screenW, screenH, &local) &&
           rect.contains(local);
}

}  // namespace zk::render
