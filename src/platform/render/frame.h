#pragma once
// The frame description: plain data saying what one frame shows (cameras with their
// meshes, lines and lights, then UI canvases), independent of the engine and of GL.
//
// World space is right-handed, Y up; a camera looks down its -Z. Canvas and screen
// coordinates are pixels with the origin at the bottom-left corner and Y up, the same
// as worldToScreen's result.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/mesh.h"
#include "platform/render/texture.h"

namespace zk::render {

struct Material {
    glm::vec4 color{1.0f};  // multiplies the main texture; alpha < 1 draws translucent
    bool emission = false;  // the emission keyword: adds emissionColor, unaffected by light
    glm::vec4 emissionColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::shared_ptr<const Texture> mainTexture;
    bool transparent = false;  // blend even when color.a is 1 (a texture with alpha)
    bool doubleSided = false;  // draw back faces too
    bool unlit = false;        // colour times texture as it is, unaffected by light (a screen)
    bool operator==(const Material&) const = default;
};

struct Light {
    enum class Type { Directional, Point };
    Type type = Type::Directional;
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // where a directional light shines to (world)
    glm::vec3 position{0.0f};                // a point light's position (world)
    float range = 10.0f;                     // a point light reaches zero at this distance
};

// A sky material: a vertical gradient, or an equirectangular panorama when a texture is set.
struct Sky {
    glm::vec4 topColor{0.25f, 0.45f, 0.85f, 1.0f};
    glm::vec4 bottomColor{0.85f, 0.9f, 1.0f, 1.0f};
    std::shared_ptr<const Texture> texture;
    glm::vec4 tint{1.0f};
    glm::mat3 rotation{1.0f};  // the sky turned about the viewer, in world space
    bool operator==(const Sky&) const = default;
};

struct CameraView {
    // Skybox: the viewport shows the sky; SolidColor: clearColor; DepthOnly: only depth is
    // cleared, so whatever is below (the background image, earlier cameras) stays; Nothing.
    enum class ClearMode { Skybox, SolidColor, DepthOnly, Nothing };

    glm::mat4 view{1.0f};
    // Left all zero, the projection is a perspective of fovY/nearZ/farZ at the viewport's
    // aspect, so it follows the screen size; set it to use a projection of your own.
    glm::mat4 projection{0.0f};
    float fovY = 60.0f;  // degrees, vertical
    float nearZ = 0.3f;
    float farZ = 1000.0f;
    ClearMode clearMode = ClearMode::SolidColor;
    glm::vec4 clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    Sky sky;
    // The tracking backend's camera image, laid over the viewport under everything the
    // camera draws; hidden by the Skybox and SolidColor clear modes like any earlier content.
    std::shared_ptr<const Texture> background;
    // The part of the background image that covers the viewport: u0, v0 (top), u1, v1.
    glm::vec4 backgroundUv{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 viewport{0.0f, 0.0f, 1.0f, 1.0f};  // x, y, width, height as fractions of the screen
    std::uint32_t cullingMask = 0xffffffffu;     // bit n set: draws objects on layer n

    glm::vec3 position() const { return glm::vec3(glm::inverse(view)[3]); }
    static CameraView lookAt(glm::vec3 eye, glm::vec3 target, glm::vec3 up = {0, 1, 0});
    bool operator==(const CameraView&) const = default;
};

struct MeshDraw {
    std::shared_ptr<const Mesh> mesh;
    Material material;
    glm::mat4 model{1.0f};
    int layer = 0;  // 0..31
    // A skinned mesh's joint matrices, in the space that `model` takes to the world (at most
    // kMaxJoints are used); empty draws the mesh rigid.
    std::vector<glm::mat4> jointMatrices;
    static constexpr std::size_t kMaxJoints = 64;
    std::vector<float> morphWeights;  // per morph target of the mesh; missing ones are 0
};

// A camera-facing ribbon through the points; the width goes linearly from start to end
// along the line's length.
struct LineDraw {
    std::vector<glm::vec3> points;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    glm::vec4 color{1.0f};
    int layer = 0;
};

struct CameraPass {
    CameraView view;
    std::vector<MeshDraw> meshes;
    std::vector<LineDraw> lines;
    std::vector<Light> lights;  // the enabled ones; the renderer uses the first kMaxLights
    glm::vec3 ambient{0.2f};
};

struct UiRect {
    glm::vec2 min{0.0f};  // bottom-left, canvas units
    glm::vec2 max{0.0f};  // top-right
    glm::vec2 size() const { return max - min; }
    bool contains(glm::vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x <= max.x && p.y <= max.y; }
    bool operator==(const UiRect&) const = default;
};

// An Image: a sprite (or plain colour) stretched or nine-sliced over the rectangle. fillAmount
// < 1 shows only the left part (a horizontally filled image, as a progress bar's fill; a sliced
// one keeps its rounded ends).
struct UiImageDraw {
    UiRect rect;
    glm::vec4 color{1.0f};
    std::shared_ptr<const Texture> sprite;
    glm::vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1 of the sprite (v up)
    // Nine-slice drawing when any is above 0: the sprite's border (left, bottom, right, top) in
    // texels, and the size its corners take in canvas units. The corners keep that size (shrunk
    // alike when the rectangle is smaller), the edges stretch along, the middle both ways.
    glm::vec4 border{0.0f};
    glm::vec4 borderSize{0.0f};
    float fillAmount = 1.0f;
    float alpha = 1.0f;          // the product of the CanvasGroup alphas above the item
    glm::mat4 transform{1.0f};   // item to canvas (rotation, scale of a View in transition)
    bool operator==(const UiImageDraw&) const = default;
};

struct UiTextDraw {
    enum class HAlign { Left, Center, Right };
    enum class VAlign { Top, Middle, Bottom };
    UiRect rect;
    std::string utf8;
    float fontSize = 14.0f;  // pixels per em in canvas units
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Middle;
    bool wrap = true;  // break lines at spaces to fit the rectangle's width
    float alpha = 1.0f;
    glm::mat4 transform{1.0f};
    bool operator==(const UiTextDraw&) const = default;
};

// A 3D model shown in the interface (a preview beside a quiz): drawn lit, in front of what the
// canvas drew before it, fitted into the rectangle with its own rotation and scale on top.
struct UiMeshDraw {
    UiRect rect;
    std::shared_ptr<const Mesh> mesh;
    Material material;
    glm::mat4 local{1.0f};  // the model's rotation and scale inside the rectangle
    float alpha = 1.0f;
    glm::mat4 transform{1.0f};
    bool operator==(const UiMeshDraw&) const = default;
};

using UiDraw = std::variant<UiImageDraw, UiTextDraw, UiMeshDraw>;

// A canvas, drawn over every camera, items in order. Screen space: canvas units times
// scaleFactor are screen pixels. Camera space: canvasToWorld places the canvas plane in
// the world and `camera` looks at it (depth is not tested against the scene).
struct CanvasPass {
    enum class Space { Screen, Camera };
    Space space = Space::Screen;
    float scaleFactor = 1.0f;
    glm::mat4 canvasToWorld{1.0f};
    CameraView camera;
    std::vector<UiDraw> items;
    bool operator==(const CanvasPass&) const = default;
};

// Cameras in depth order: each later camera draws over the earlier ones after clearing
// per its clear mode (DepthOnly lets a second camera draw layer 11 over the first).
struct FrameDescription {
    std::vector<CameraPass> cameras;
    std::vector<CanvasPass> canvases;
    glm::vec4 screenClearColor{0.0f, 0.0f, 0.0f, 1.0f};  // what no camera covers
};

}  // namespace zk::render
