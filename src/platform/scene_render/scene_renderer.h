#pragma once
// Describes what the loaded scenes show for the renderer: the enabled cameras in depth order
// with their meshes, lines, lights, sky and the camera image, then the UI canvases in sorting
// order with their laid-out images, texts, buttons, progress bars and input fields. Also
// answers whether a screen point lies over an interactive UI element (the same layout).

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <glm/glm.hpp>

#include "platform/camera.h"
#include "platform/render/frame.h"

namespace zk {

class AssetSource;
class World;
struct Sprite;
class Button;
class SceneObject;
struct Material;

class SceneRenderer {
public:
    // Only active objects and enabled components take part.
    render::FrameDescription build(World& world, int screenW, int screenH,
                                   const CameraFrame* cameraFrame = nullptr);
    // True when the screen point lies over an enabled, interactable Button or InputField, or a
    // visible Image, of an enabled canvas (canvas groups that do not block raycasts let the
    // pointer through).
    bool pointerOverUi(World& world, glm::vec2 screenPoint, int screenW, int screenH) const;
    // The Button a tap at the screen point lands on: the topmost drawn element under the point
    // (images and panels stop a tap from reaching what lies beneath them) when it is a Button
    // that can be pressed. Null otherwise.
    Button* buttonAt(World& world, glm::vec2 screenPoint, int screenW, int screenH) const;
    // True when a tap at the screen point lands on the interface at all (the element buttonAt
    // finds, whether or not it is a Button that can be pressed).
    bool uiElementAt(World& world, glm::vec2 screenPoint, int screenW, int screenH) const;

private:
    const SceneObject* topElementAt(World& world, glm::vec2 screenPoint, int screenW, int screenH) const;
    // A mesh or texture path is looked up in `source` (the asset source of the object or
    // material that names it: a content bundle, say) and then in the loaded scenes' sources.
    std::shared_ptr<const render::Mesh> mesh(World& world, const AssetSource* source, const std::string& name);
    std::shared_ptr<const render::Texture> spriteTexture(const std::shared_ptr<Sprite>& sprite);
    std::shared_ptr<const render::Texture> assetTexture(World& world, const AssetSource* source, const std::string& path);
    render::Material material(World& world, const Material* m);
    void buildCanvases(World& world, int screenW, int screenH, render::FrameDescription& frame);

    struct SpriteEntry {
        std::weak_ptr<Sprite> owner;
        std::size_t byteCount = 0;
        std::shared_ptr<const render::Texture> texture;
    };
    std::unordered_map<const Sprite*, SpriteEntry> sprites_;
    std::map<std::string, std::shared_ptr<const render::Mesh>> meshes_;
    std::map<std::string, std::shared_ptr<const render::Texture>> textures_;
};

}  // namespace zk
