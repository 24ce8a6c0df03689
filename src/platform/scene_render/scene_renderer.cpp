/*
 * Turns a World into the description of one frame, and finds which UI element lies under a screen
 * point. build() collects meshes, models, lines and lights once, copies them into a pass for each
 * camera and then has buildCanvases() append the UI. Drawing and hit testing both start from
 * rootCanvases() and walk the objects with the same placement and layout functions, so they agree
 * on position and order. Meshes, textures and sprites come from caches that outlive the frame and
 * also remember failures, so a broken asset is not reported at every draw.
 */
#include "platform/scene_render/scene_renderer.h"

#include <algorithm>
#include <functional>
#include <map>

#include "platform/animation/model.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/render/gltf_loader.h"
#include "platform/render/projection.h"
#include "platform/scene_render/ui_layout.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

namespace {

// The length test comes first because the unsigned subtraction would wrap for a string shorter
// than the suffix. The comparison is case-sensitive.
bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An asset file named by an object or material whose own source is `own` (may be null), or
// else by the loaded scenes (their asset sources), e.g. a mesh or a texture.
std::optional<std::string> readSceneAsset(World& world, const AssetSource* own, const std::string& path) {
    // The object's own source wins; a file missing there may still be found in a loaded scene.
    if (own)
        if (auto bytes = own->read(path)) return bytes;
    for (Scene* scene : world.loadedScenes()) {
        // A scene's name is looked up as a catalog name and then as a path. The first scene that
        // has the file supplies it, so the order of loadedScenes() decides between equal paths.
        auto source = world.sceneCatalog().byName(scene->name());
        if (!source) source = world.sceneCatalog().byPath(scene->name());
        if (source && source->assets)
            if (auto bytes = source->assets->read(path)) return bytes;
    }
    return std::nullopt;
}

// The sky of a Skybox material: its colour at the zenith, its emission colour at the horizon,
// or its texture as a panorama.
render::Sky skyOf(const Material& m, std::shared_ptr<const render::Texture> texture) {
    render::Sky sky;
    sky.topColor = m.color;
    sky.bottomColor = m.emissionColor;
    // The two colours are set even with a panorama, which is additionally tinted by the material's
    // colour.
    if (texture) {
        sky.texture = std::move(texture);
        sky.tint = m.color;
    }
    return sky;
}

// 0 is left and 2 is right; 1 and every other value are centred, so an unexpected number still
// draws.
render::UiTextDraw::HAlign hAlignOf(int alignment) {
    if (alignment == 0) return render::UiTextDraw::HAlign::Left;
    if (alignment == 2) return render::UiTextDraw::HAlign::Right;
    return render::UiTextDraw::HAlign::Center;
}

// Canvases that are not inside another canvas, in sorting order (ties keep scene order).
std::vector<Canvas*> rootCanvases(World& world) {
    std::vector<Canvas*> out;
    for (Canvas* c : world.findObjectsOfType<Canvas>()) {
        const SceneObject* p = c->sceneObject().parent();
        // A nested canvas is skipped because the walk over its outer canvas reaches it as an
        // ordinary child; listing it too would draw it twice.
        if (p && canvasOf(*p)) continue;
        out.push_back(c);
    }
    // Lower orders come first and are therefore drawn underneath. Canvases A, B and C with orders
    // 1, 0 and 1 come out as B, A, C.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

// One '*' per character of UTF-8 text (continuation bytes do not count).
std::string maskedText(const std::string& text) {
    std::size_t characters = 0;
    // Continuation bytes have the top bits 10. The two bytes of "é", C3 A9, give C0 and 80 after
    // the mask, so only the first counts and one star results.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    return std::string(characters, '*');
}

// A missing component and a disabled one both give null, so callers need just one test.
template <class T>
T* enabledOn(const SceneObject& o) {
    T* c = o.getComponent<T>();
    return c && c->enabled() ? c : nullptr;
}

}  // namespace

// The cache key of an asset path: the same path in two bundles names two different files.
static std::string cacheKey(const AssetSource* source, const std::string& path) {
    // The keys stay apart only as long as describe() differs between the sources.
    return source ? source->describe() + ":" + path : ":" + path;
}

std::shared_ptr<const render::Mesh> SceneRenderer::mesh(World& world, const AssetSource* source, const std::string& name) {
    // The built-in primitives are the same for every source.
    static const std::map<std::string, render::Mesh (*)()> kPrimitives = {
        {"cube", [] { return render::Mesh::cube(); }},
        {"sphere", [] { return render::Mesh::sphere(); }},
        {"quad", [] { return render::Mesh::quad(); }},
        {"cylinder", [] { return render::Mesh::cylinder(); }}};
    const auto primitive = kPrimitives.find(name);
    // A primitive is keyed by its bare name, while cacheKey() always puts in a colon, so "cube"
    // cannot clash with the key of a file. The primitive also wins over an asset file called
    // "cube".
    const std::string key = primitive != kPrimitives.end() ? name : cacheKey(source, name);
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;
    std::shared_ptr<const render::Mesh> made;
    if (primitive != kPrimitives.end()) made = std::make_shared<render::Mesh>(primitive->second());
    else if (auto bytes = readSceneAsset(world, source, name)) {
        std::string error;
        if (endsWith(name, ".gltf") || endsWith(name, ".glb")) {
            auto meshes = render::loadGltfMeshes(*bytes, &error);
            // Only the first mesh of a glTF file is used here; objects with a Model component add
            // their own draws in build().
            if (meshes && !meshes->empty()) made = std::make_shared<render::Mesh>(std::move(meshes->front()));
        } else if (auto m = render::loadMesh(*bytes, &error)) {
            made = std::make_shared<render::Mesh>(std::move(*m));
        }
        if (!made) logError("mesh " + name + " cannot be drawn: " + error);
    } else {
        logError("mesh " + name + " cannot be drawn: no such file in the scene's assets");
    }
    // Null is stored as well, and callers must expect it: build() leaves out an object whose mesh
    // is null.
    meshes_[key] = made;  // a failed mesh is not tried (and reported) again every frame
    return made;
}

std::shared_ptr<const render::Texture> SceneRenderer::assetTexture(World& world, const AssetSource* source, const std::string& path) {
    // An empty path means that no texture was asked for, so it is neither logged nor cached.
    if (path.empty()) return nullptr;
    const std::string key = cacheKey(source, path);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    std::shared_ptr<const render::Texture> made;
    // This text stands when no source has the file; a failed decode passes the same string to
    // loadPng() for its own reason.
    std::string error = "no such file in the scene's assets";
    if (auto bytes = readSceneAsset(world, source, path))
        if (auto t = render::Texture::loadPng(*bytes, &error)) made = std::make_shared<render::Texture>(std::move(*t));
    if (!made) logError("texture " + path + " cannot be drawn: " + error);
    textures_[key] = made;
    return made;
}

std::shared_ptr<const render::Texture> SceneRenderer::spriteTexture(const std::shared_ptr<Sprite>& sprite) {
    if (!sprite) return nullptr;
    // The raw pointer serves only as the key. The weak owner tells whether the entry still belongs
    // to this sprite, without keeping the sprite alive.
    auto it = sprites_.find(sprite.get());
    // A sprite at a reused address, or whose bytes were replaced, is decoded again.
    if (it != sprites_.end() && it->second.owner.lock() == sprite && it->second.byteCount == sprite->bytes.size())
        return it->second.texture;
    // Entries of destroyed sprites are swept out only on a miss, which keeps the map from growing
    // while hits stay cheap. It may invalidate the iterator above, which is not used after this.
    std::erase_if(sprites_, [](const auto& e) { return e.second.owner.expired(); });
    SpriteEntry entry;
    entry.owner = sprite;
    entry.byteCount = sprite->bytes.size();
    std::string error;
    if (auto t = render::Texture::loadPng(sprite->bytes, &error)) {
        // The pixel size is known only after decoding, so it is written back to the sprite here,
        // at its first draw.
        sprite->width = t->width;
        sprite->height = t->height;
        entry.texture = std::make_shared<render::Texture>(std::move(*t));
    } else {
        logError("sprite " + sprite->name + " cannot be drawn: " + error);
    }
    // A failed sprite is stored with a null texture, so later frames find the entry and do not
    // decode or log again.
    sprites_[sprite.get()] = entry;
    return entry.texture;
}

render::Material SceneRenderer::material(World& world, const Material* m) {
    render::Material out;
    // An object without a material is drawn with the defaults of render::Material.
    if (!m) return out;
    out.color = m->color;
    out.emission = m->IsKeywordEnabled("_EMISSION");
    out.emissionColor = m->emissionColor;
    // An image set at run time takes precedence over the texture path, which is then not even
    // looked up.
    out.mainTexture = m->image ? m->image : assetTexture(world, m->textureSource.get(), m->texture);
    // Only the colour's alpha decides: 0.5 is transparent, 1.0 is opaque whatever the texture
    // contains.
    out.transparent = m->color.a < 1.0f;
    return out;
}

render::FrameDescription SceneRenderer::build(World& world, int screenW, int screenH,
                                              std::shared_ptr<const render::Texture> cameraImage) {
    render::FrameDescription frame;

    std::vector<render::MeshDraw> meshes;
    for (zk::Renderer* r : world.findObjectsOfType<zk::Renderer>()) {
        render::MeshDraw d;
        d.mesh = mesh(world, r->sceneObject().nearestAssetSource(), r->mesh);
        if (!d.mesh) continue;
        d.material = material(world, r->sharedMaterial());
        d.model = r->transform().localToWorldMatrix();
        // Layers are kept within 0 to 31, so 40 becomes 31 and -1 becomes 0.
        d.layer = std::clamp(r->sceneObject().layer, 0, 31);
        meshes.push_back(std::move(d));
    }
    // glTF models: their meshes in the pose their clips gave the nodes this frame.
    for (Model* m : world.findObjectsOfType<Model>()) m->appendDraws(meshes);
    std::vector<render::LineDraw> lines;
    for (LineRenderer* l : world.findObjectsOfType<LineRenderer>()) {
        render::LineDraw d;
        // The renderer gets world positions: points stored in the object's own space are
        // transformed, the others pass unchanged.
        for (const glm::vec3& p : l->positions) d.points.push_back(l->useWorldSpace ? p : l->transform().transformPoint(p));
        d.startWidth = l->startWidth;
        d.endWidth = l->endWidth;
        d.color = l->startColor * (l->material ? l->material->color : glm::vec4(1.0f));
        d.layer = std::clamp(l->sceneObject().layer, 0, 31);
        lines.push_back(std::move(d));
    }
    std::vector<render::Light> lights;
    for (Light* l : world.findObjectsOfType<Light>()) {
        render::Light d;
        // Every type other than Directional is handed on as a point light.
        d.type = l->type == Light::Type::Directional ? render::Light::Type::Directional : render::Light::Type::Point;
        d.color = l->color;
        d.intensity = l->intensity;
        d.direction = l->transform().forward();
        d.position = l->transform().position();
        d.range = l->range;
        lights.push_back(d);
    }

    std::vector<Camera*> cameras = world.findObjectsOfType<Camera>();
    // Lower depths come first, and cameras of equal depth keep the order in which they were found.
    // The first one after sorting is the one that receives the camera image.
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    Skybox* sceneSky = world.findObjectOfType<Skybox>();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        Camera* cam = cameras[i];
        render::CameraPass pass;
        pass.view = cameraViewOf(*cam);
        Skybox* sky = enabledOn<Skybox>(cam->sceneObject());
        // The scene's sky stands in only when the camera has no enabled Skybox of its own. One
        // that is enabled but has no material still counts as its own and leaves the camera
        // without a sky.
        if (!sky) sky = sceneSky;
        // Without a sky material a Skybox clear falls back to SolidColor. This must come before
        // the camera image is handled: a first camera set to Skybox then goes from Skybox to
        // SolidColor to DepthOnly, and the image stays visible behind the scene.
        if (sky && sky->material) pass.view.sky = skyOf(*sky->material, assetTexture(world, sky->material->textureSource.get(), sky->material->texture));
        else if (pass.view.clearMode == render::CameraView::ClearMode::Skybox) pass.view.clearMode = render::CameraView::ClearMode::SolidColor;
        // The camera image lies under the first camera; it takes the place of a clear colour.
        if (i == 0 && cameraImage) {
            pass.view.background = cameraImage;
            if (pass.view.clearMode == render::CameraView::ClearMode::SolidColor)
                pass.view.clearMode = render::CameraView::ClearMode::DepthOnly;
        }
        // Copied rather than moved, because the next camera needs the same lists.
        pass.meshes = meshes;
        pass.lines = lines;
        pass.lights = lights;
        frame.cameras.push_back(std::move(pass));
    }
    buildCanvases(world, screenW, screenH, frame);
    return frame;
}

void SceneRenderer::buildCanvases(World& world, int screenW, int screenH, render::FrameDescription& frame) {
    for (Canvas* canvas : rootCanvases(world)) {
        CanvasPlacement placement = placeCanvas(*canvas, screenW, screenH);
        std::vector<render::UiDraw>& items = placement.pass.items;
        // Depth first, with an object's own items added before those of its children, so children
        // appear on top of their parent and later siblings on top of earlier ones. Alpha is passed
        // by value, so a fade reaches the object's subtree but not its siblings.
        std::function<void(const SceneObject&, const ElementLayout&, float)> walk =
            [&](const SceneObject& o, const ElementLayout& layout, float alpha) {
                // Nested groups multiply: 0.5 inside 0.5 draws at 0.25. The clamp keeps a value
                // outside 0 to 1 from brightening what lies below.
                if (auto* group = enabledOn<CanvasGroup>(o)) alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
                if (const View* view = o.getComponent<View>(); view && view->inTransition())
                    alpha *= std::clamp(view->shownAmount(), 0.0f, 1.0f);
                Image* image = enabledOn<Image>(o);
                auto imageDraw = [&](glm::vec4 color) {
                    render::UiImageDraw d;
                    d.rect = layout.rect;
                    d.transform = layout.toCanvas;
                    d.alpha = alpha;
                    d.color = color;
                    // With an Image on the object, its colour multiplies the one passed in and its
                    // sprite is used; without one, the result is a plain rectangle.
                    if (image) {
                        d.color = color * image->color;
                        d.sprite = spriteTexture(image->sprite);
                    }
                    return d;
                };
                // At most one of the three branches runs, since a ProgressBar or Button already
                // uses the object's Image as its fill or face. A separate Image draw would paint
                // it twice.
                if (ProgressBar* bar = enabledOn<ProgressBar>(o)) {
                    // A dark track with the fill (the object's Image, else a plain blue) over it.
                    render::UiImageDraw track;
                    track.rect = layout.rect;
                    track.transform = layout.toCanvas;
                    track.alpha = alpha;
                    track.color = {0.15f, 0.15f, 0.18f, 1.0f};
                    items.push_back(track);
                    render::UiImageDraw fill = imageDraw(image ? glm::vec4(1.0f) : glm::vec4(0.2f, 0.5f, 0.95f, 1.0f));
                    fill.fillAmount = bar->fraction();
                    items.push_back(fill);
                } else if (Button* button = enabledOn<Button>(o)) {
                    const glm::vec4 base = image ? glm::vec4(1.0f) : glm::vec4(0.92f, 0.92f, 0.92f, 1.0f);
                    // A Button that is not interactable is darkened but keeps its alpha: the plain
                    // grey of 0.92 becomes 0.552, an Image's colour is multiplied by 0.6.
                    items.push_back(imageDraw(button->interactable ? base : base * glm::vec4(0.6f, 0.6f, 0.6f, 1.0f)));
                } else if (image) {
                    items.push_back(imageDraw(glm::vec4(1.0f)));
                }
                auto textDraw = [&](const std::string& s, glm::vec4 color, float size, int alignment) {
                    render::UiTextDraw d;
                    d.rect = layout.rect;
                    d.transform = layout.toCanvas;
                    d.utf8 = s;
                    d.color = color;
                    d.fontSize = size;
                    d.hAlign = hAlignOf(alignment);
                    d.alpha = alpha;
                    items.push_back(std::move(d));
                };
                if (Text* text = enabledOn<Text>(o); text && !text->text.empty())
                    textDraw(text->text, text->color, text->fontSize, text->alignment);
                if (InputField* field = enabledOn<InputField>(o)) {
                    // Only typed text is masked; the placeholder stays readable in a password
                    // field and appears only while the field is empty.
                    if (!field->text.empty())
                        textDraw(field->password ? maskedText(field->text) : field->text, {0.1f, 0.1f, 0.1f, 1.0f}, 24.0f, 0);
                    else if (!field->placeholder.empty()) textDraw(field->placeholder, {0.5f, 0.5f, 0.5f, 1.0f}, 24.0f, 0);
                }
                // An inactive child is skipped together with everything below it.
                for (const auto& child : o.children())
                    if (child->activeInHierarchy()) walk(*child, layoutChild(*child, layout), alpha);
            };
        walk(canvas->sceneObject(), layoutRoot(placement), 1.0f);
        // The pass is moved out only after the walk, which fills it through the items reference.
        frame.canvases.push_back(std::move(placement.pass));
    }
}

// Tells whether the point lies on an interactable Button or InputField. Unlike buttonAt() it
// ignores what covers them, so the first match settles the answer and the rest of the walk is cut
// short.
bool SceneRenderer::pointerOverUi(World& world, glm::vec2 screenPoint, int screenW, int screenH) const {
    for (Canvas* canvas : rootCanvases(world)) {
        const CanvasPlacement placement = placeCanvas(*canvas, screenW, screenH);
        bool hit = false;
        std::function<void(const SceneObject&, const ElementLayout&)> walk = [&](const SceneObject& o, const ElementLayout& layout) {
            if (hit) return;
            // A group that does not block raycasts takes its whole subtree out of the test, its
            // Buttons included.
            if (auto* group = enabledOn<CanvasGroup>(o); group && !group->blocksRaycasts) return;
            const Button* button = enabledOn<Button>(o);
            const InputField* field = enabledOn<InputField>(o);
            if ((button && button->interactable) || (field && field->interactable))
                if (render::rectangleContainsScreenPoint(placement.pass, layout.rect, layout.toCanvas, screenPoint, screenW, screenH)) {
                    hit = true;
                    return;
                }
            for (const auto& child : o.children())
                if (child->activeInHierarchy()) walk(*child, layoutChild(*child, layout));
        };
        walk(canvas->sceneObject(), layoutRoot(placement));
        if (hit) return true;
    }
    return false;
}

// Finds the topmost element that catches taps and returns its Button, or null if that element has
// none. The walk visits objects in drawing order and lets each match overwrite the last, so it
// cannot stop early as pointerOverUi() does.
Button* SceneRenderer::buttonAt(World& world, glm::vec2 screenPoint, int screenW, int screenH) const {
    const SceneObject* top = nullptr;
    for (Canvas* canvas : rootCanvases(world)) {
        const CanvasPlacement placement = placeCanvas(*canvas, screenW, screenH);
        // Later elements are drawn over earlier ones, and later canvases over earlier canvases.
        std::function<void(const SceneObject&, const ElementLayout&)> walk = [&](const SceneObject& o, const ElementLayout& layout) {
            if (auto* group = enabledOn<CanvasGroup>(o); group && !group->blocksRaycasts) return;
            // A plain Image catches taps too, so a panel lying over a Button keeps it from being
            // pressed. Text is not listed, so a label placed on a Button lets the tap through.
            const bool catchesTaps = enabledOn<Button>(o) || enabledOn<InputField>(o) || enabledOn<Image>(o) || enabledOn<ProgressBar>(o);
            if (catchesTaps && layout.valid &&
                render::rectangleContainsScreenPoint(placement.pass, layout.rect, layout.toCanvas, screenPoint, screenW, screenH))
                top = &o;
            for (const auto& child : o.children())
                if (child->activeInHierarchy()) walk(*child, layoutChild(*child, layout));
        };
        walk(canvas->sceneObject(), layoutRoot(placement));
    }
    if (!top) return nullptr;
    Button* button = enabledOn<Button>(*top);
    // This is checked only after the topmost element is settled: a Button that cannot be pressed
    // still covers those beneath it, and the tap does not fall through to them.
    return button && button->canBePressed() ? button : nullptr;
}

}  // namespace zk
