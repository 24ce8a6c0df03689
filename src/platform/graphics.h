#pragma once
// Render-side components: plain data that the renderer draws and the lessons change
// (materials with colour and keywords, renderers, lights, cameras with their sky and
// projections, line renderers), the screen size that projections use, and the path
// mover that carries an object along waypoints.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/physics.h"
#include "platform/render/texture.h"
#include "platform/scene.h"

namespace zk {

class TypeRegistry;
template <class T>
class TypeBuilder;

// The size of the screen in pixels; the host sets it when its window or surface changes.
class Screen {
public:
    static int width();
    static int height();
    static void setSize(int width, int height);  // sizes below 1 are taken as 1
};

// A material: a shader name with whether this platform supports it, a colour, an optional
// main texture and keywords such as "_EMISSION". Loaded from a JSON file or made in code.
struct Material {
    std::string name;
    std::string shader = "Standard";
    bool shaderSupported = true;
    glm::vec4 color{1.0f};
    glm::vec4 emissionColor{1.0f};
    std::string texture;  // path of the main texture, "" for none
    // Where `texture` is found: the source the material file came from (null: the loaded scenes').
    std::shared_ptr<AssetSource> textureSource;
    // A main texture made at run time (a picture loaded from the gallery); drawn instead of `texture`.
    std::shared_ptr<const render::Texture> image;
    std::vector<std::string> keywords;

    void EnableKeyword(const std::string& keyword);
    void DisableKeyword(const std::string& keyword);
    bool IsKeywordEnabled(const std::string& keyword) const;
};

// Draws a mesh ("cube", "sphere", "quad", "cylinder" or a mesh asset path) with its materials.
class Renderer : public Component {
public:
    std::string mesh = "cube";
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    // Weights of the mesh's morph targets (a glTF model's); missing ones count as 0.
    std::vector<float> morphWeights;

    // The first material, as shared with other renderers (nullptr when there is none).
    Material* sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0].get(); }
    // This renderer's own copy of its first material, made on first use so that changes do not
    // reach other objects that share it (nullptr when there is no material).
    Material* material();

    static void describe(TypeBuilder<Renderer>& t);

private:
    bool instanced_ = false;
};

class Light : public Component {
public:
    enum class Type { Spot = 0, Directional = 1, Point = 2 };
    Type type = Type::Point;
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float range = 10.0f;
    static void describe(TypeBuilder<Light>& t);
};

// The sky that a camera draws behind the scene when it clears with the sky.
class Skybox : public Component {
public:
    std::shared_ptr<Material> material;
    // How the sky is turned about the viewer (world space): a sky can turn while the camera keeps still.
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    static void describe(TypeBuilder<Skybox>& t);
};

class Camera : public Component {
public:
    enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
    ClearFlags clearFlags = ClearFlags::Skybox;
    glm::vec4 backgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    float fieldOfView = 60.0f;  // vertical, degrees
    // On a view taller than wide: the horizontal field of view (degrees) the view keeps, so that
    // upright the content stays in view across the narrower width. 0: fieldOfView holds upright.
    float uprightHorizontalFieldOfView = 0.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    unsigned cullingMask = 0xffffffffu;  // bit n: draws layer n
    glm::vec4 rect{0.0f, 0.0f, 1.0f, 1.0f};  // viewport as fractions of the screen: x, y, w, h
    int depth = 0;
    // Set by the tracker while a camera image lies behind this camera: the projection of the
    // image's intrinsics, so content lies over what the image shows. All zero: from fieldOfView.
    glm::mat4 cameraProjection{0.0f};

    glm::vec3 position() const;
    glm::vec3 forward() const;
    // The camera looks along its object's forward (+Z) direction.
    glm::mat4 viewMatrix() const;
    glm::mat4 projectionMatrix() const;  // at the screen's aspect
    // The vertical field of view (degrees) at a view's width / height.
    float verticalFieldOfView(float aspect) const;
    // Width / height of the camera's viewport on the screen.
    float viewportAspect() const;
    // Pixels (origin bottom-left) and, in z, the distance in front of the camera along its view axis.
    glm::vec3 worldToScreenPoint(glm::vec3 world) const;
    glm::vec3 worldToViewportPoint(glm::vec3 world) const;
    // A ray from the near plane through a viewport point (0,0 bottom-left .. 1,1 top-right).
    Ray viewportPointToRay(glm::vec2 viewport) const;
    Ray screenPointToRay(glm::vec2 screen) const;

    static void describe(TypeBuilder<Camera>& t);
};

class LineRenderer : public Component {
public:
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    glm::vec4 startColor{1.0f};
    glm::vec4 endColor{1.0f};
    bool useWorldSpace = true;
    std::vector<glm::vec3> positions;
    std::shared_ptr<Material> material;

    int positionCount() const { return static_cast<int>(positions.size()); }
    void setPositionCount(int n) { positions.resize(static_cast<std::size_t>(std::max(0, n))); }
    void SetPosition(int index, glm::vec3 p);
    static void describe(TypeBuilder<LineRenderer>& t);
};

// Moves its object along `waypoints` at `speed` units per second once told to. The waypoints
// are world positions, or with `local` positions in the parent's space (a path on a model that
// goes wherever its panel is found).
class PathMover : public Component {
public:
    std::vector<glm::vec3> waypoints;
    float speed = 1.0f;
    bool loop = false;
    bool local = false;

    void StartMoving();
    // Stops and puts the object on the first waypoint.
    void ResetToStart();
    bool isMoving() const { return moving_; }
    int nextWaypoint() const { return next_; }

    void onFrame() override;
    static void describe(TypeBuilder<PathMover>& t);

private:
    glm::vec3 where() const;
    void place(const glm::vec3& p);
    bool moving_ = false;
    int next_ = 0;
};

void register_graphics(TypeRegistry& registry);

}  // namespace zk
