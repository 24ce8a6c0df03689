/*
 * Captures the screen, saves it to the gallery, previews and shares it, and also picks images and
 * videos from the gallery. OnSaveScreenshotPress hides the interface and starts
 * TakeScreenshotAndSave, which reads the screen at the end of the frame, writes a copy for sharing
 * and hands the PNG to the gallery. The result comes back through captureSaveEnded, and a success
 * goes on to the preview. The interface alpha is shared by these steps: each way out of a capture
 * has to set it back to 1.
 */
#include "media/screenshot_code.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene_render/render_service.h"
#include "platform/ui.h"
#include "platform/video.h"
#include "platform/world.h"

namespace zk {

namespace {

// A callback that does nothing once the component is gone.
template <class... A, class F>
std::function<void(A...)> guarded(const Component& owner, F f) {
    // The argument types are spelled out by the caller, because a std::function signature cannot
    // be deduced from a lambda.
    return owner.guard(std::function<void(A...)>(std::move(f)));
}

std::string permissionLine(GalleryPermission p) { return "Permission result: " + std::string(galleryPermissionName(p)); }

// A sprite that shows the whole texture (the preview's picture), drawn from a copy of its
// pixels: no PNG to encode and decode, and the capture itself is let go of when the next
// one starts.
std::shared_ptr<Sprite> spriteOf(const render::Texture& image, const std::string& name) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    sprite->width = image.width;
    sprite->height = image.height;
    sprite->pixels = std::make_shared<const render::Texture>(image);
    return sprite;
}

// A texture's name as a scene shows it: its file name without the extension.
std::string textureName(const Sprite& sprite) {
    // The path stands in for an empty name: "images/cat.png" gives "cat". Only the last extension
    // is cut, so "a.b.png" gives "a.b".
    const std::string name = sprite.name.empty() ? sprite.path : sprite.name;
    return std::filesystem::path(name).stem().string();
}

}  // namespace

void ScreenshotCode::onEnable() {
    ScreenshotService& service = screenshotService();
    // The returned listeners are kept so that onDisable can remove exactly these three. Without
    // that pairing, disabling and enabling again would leave two subscriptions and handle each
    // event twice.
    takenListener_ = service.screenshotTaken.subscribe(
        guarded<std::shared_ptr<const render::Texture>>(*this, [this](std::shared_ptr<const render::Texture> t) { ScreenshotTaken(std::move(t)); }));
    savedListener_ = service.screenshotSaved.subscribe(guarded<const std::string&>(*this, [this](const std::string& p) { ScreenshotSaved(p); }));
    imageSavedListener_ = service.imageSaved.subscribe(guarded<const std::string&>(*this, [this](const std::string& p) { ImageSaved(p); }));
}

void ScreenshotCode::onDisable() {
    ScreenshotService& service = screenshotService();
    service.screenshotTaken.unsubscribe(takenListener_);
    service.screenshotSaved.unsubscribe(savedListener_);
    service.imageSaved.unsubscribe(imageSavedListener_);
}

void ScreenshotCode::onFirstFrame() {
    if (polaroidCG) polaroidCG->alpha = 0.0f;
}

void ScreenshotCode::onDestroy() {
    ss.reset();
    currentTex.reset();
}

void ScreenshotCode::setInterfaceAlpha(float alpha) {
    for (const Ref<CanvasGroup>& group : uis)
        if (group) group->alpha = alpha;
}

void ScreenshotCode::OnSaveScreenshotPress() {
    // The interface can be hidden after this call because the routine waits for the end of the
    // frame before it reads the screen.
    StartRoutine(TakeScreenshotAndSave());
    if (hideGUI) setInterfaceAlpha(0.0f);
    // The render phase of this frame draws the screen that the routine reads at its end.
    requestScreenFrame();
}

Routine ScreenshotCode::TakeScreenshotAndSave() {
    ss.reset();
    co_await EndOfFrame{};

    auto pixels = captureScreen();
    if (!pixels) {
        // Nothing was captured: the interface comes back at once instead of staying hidden.
        setInterfaceAlpha(1.0f);
        co_return;
    }
    ss = std::make_shared<render::Texture>(std::move(*pixels));
    co_await EndOfFrame{};

    // A second owner of the picture: the next press empties ss at once, while currentTex keeps the
    // last capture for ScreenshotSaved to preview.
    currentTex = ss;
    const std::filesystem::path copy = folders().temporaryCache / kShareFileName;
    std::string error;
    const auto png = ss->encodePng(render::PngOptions{.compressionLevel = render::kFastPngLevel}, &error);
    // The chain stops at the first step that fails, so error holds that step's message. filePath
    // is set only after a successful write, which is why ShareScreenShot can take an empty one to
    // mean that there is nothing to share.
    if (png.empty() || !files::createFolder(copy.parent_path(), &error) ||
        !files::writeAtomic(copy, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error)) {
        logError("The screenshot could not be kept for sharing: " + error);
    } else {
        filePath = copy.string();
    }
    // Without a PNG there is nothing to save, and the permission is only read for the log line
    // below.
    const GalleryPermission result =
        png.empty() ? gallery().permission()
                    : gallery().saveImage(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), kAlbum,
                                          kFileNamePattern, guarded<const GallerySaveResult&>(*this, [this](const GallerySaveResult& r) {
                                              captureSaveEnded(r);
                                          }));
    log(permissionLine(result));
    // A refused save reports nothing more; the interface must not stay hidden for good.
    if (result != GalleryPermission::Granted || png.empty()) setInterfaceAlpha(1.0f);
}

// Brings the interface back on both outcomes: directly on failure, through ScreenshotSaved on
// success. TakeScreenshotAndSave leaves it hidden for this method when permission is granted and
// there is a picture.
void ScreenshotCode::captureSaveEnded(const GallerySaveResult& result) {
    if (!result.saved) {
        logError("The screenshot could not be saved to the gallery: " + result.error);
        setInterfaceAlpha(1.0f);
        return;
    }
    // The line names the gallery file the picture went to.
    ScreenshotSaved(result.path.string());
}

void ScreenshotCode::showPreview(const render::Texture& image) {
    if (screenshot) {
        screenshot->sprite = spriteOf(image, "Screenshot");
        // White leaves the picture's own colours unchanged, whatever tint the image had.
        screenshot->color = glm::vec4(1.0f);
    }
    setInterfaceAlpha(1.0f);
    // An earlier preview's timer has to stop first. If a second preview began one second after the
    // first, the first timer would hide it a second too early.
    StopAllRoutines();
    StartRoutine(StayVisibleForSeconds(polaroidCG, static_cast<float>(kPreviewSeconds)));
}

void ScreenshotCode::ScreenshotSaved(std::string path) {
    log("\nScreenshot finished saving to " + path);
    if (currentTex) {
        showPreview(*currentTex);
    } else {
        setInterfaceAlpha(1.0f);
        StopAllRoutines();
        StartRoutine(StayVisibleForSeconds(polaroidCG, static_cast<float>(kPreviewSeconds)));
    }
}

void ScreenshotCode::ScreenshotTaken(std::shared_ptr<const render::Texture> image) {
    if (!image) return;
    showPreview(*image);
}

// cg is taken by value so that the coroutine keeps its own copy during the wait, where a reference
// could outlast the caller's variable. Both targets are tested again afterwards, since what held
// before the wait need not hold after it.
Routine ScreenshotCode::StayVisibleForSeconds(Ref<CanvasGroup> cg, float time) {
    if (console) console->text = "\nSaved photo to your library.";
    if (cg) cg->alpha = 1.0f;
    co_await Seconds{time};
    if (cg) cg->alpha = 0.0f;
    if (console) console->text.clear();
}

void ScreenshotCode::ShareScreenShot() {
    if (filePath.empty()) {
        log("There is no screenshot to share yet");
        return;
    }
    shareSheet().share({filePath});
}

void ScreenshotCode::OnSaveImagePress() {
    if (!texture) {
        logError("There is no image to save");
        return;
    }
    std::string error;
    // Reads the sprite's stored PNG bytes, not its decoded pixels, so a sprite without valid PNG
    // data ends in the logged error.
    auto decoded = render::Texture::loadPng(texture->bytes, &error);
    if (!decoded) {
        logError("Image " + textureName(*texture) + " cannot be saved: " + error);
        return;
    }
    screenshotService().saveImage(*decoded, "MyImage", "MyImages", "png");
}

void ScreenshotCode::ImageSaved(std::string path) {
    if (!console) return;
    // Appends to the console text, so earlier lines stay readable.
    console->text += "\n" + (texture ? textureName(*texture) : std::string()) + " finished saving to " + path;
}

void ScreenshotCode::PickImage(int maxSize) {
    // Two results arrive separately: the permission is returned and logged below, the chosen path
    // comes to the callback. No path means that nothing is shown, and the log line is then left
    // blank after its label.
    const GalleryPermission result = gallery().pickImage(
        guarded<const std::optional<std::string>&>(*this, [this, maxSize](const std::optional<std::string>& path) {
            log("Image path: " + path.value_or(""));
            if (path) showPickedImage(*path, maxSize);
        }),
        "Select a PNG image", "image/png");
    log(permissionLine(result));
}

void ScreenshotCode::showPickedImage(const std::string& path, int maxSize) {
    std::string error;
    auto image = Gallery::loadImageAtPath(path, maxSize, &error);
    if (!image) {
        log("Couldn't load texture from " + path);
        if (!error.empty()) logError(error);
        return;
    }
    auto shown = std::make_shared<const render::Texture>(std::move(*image));

    SceneObject& quad = world().createObject("Quad", sceneObject().scene());
    auto* renderer = quad.addComponent<Renderer>();
    world().registry().describe(*renderer);
    renderer->mesh = "quad";
    // The new renderer gets a material of its own, which is filled in further down.
    renderer->sharedMaterials.push_back(std::make_shared<Material>());
    if (SceneObject* cameraObject = world().findWithTag("MainCamera")) {
        const Transform& camera = cameraObject->transform();
        // Places the quad 2.5 units in front of the camera with the camera's rotation. Without a
        // main camera it keeps the pose it was created with.
        quad.transform().setPosition(camera.position() + camera.forward() * 2.5f);
        quad.transform().setRotation(camera.rotation());
    }
    // Keeps the width at 1 and fits the height to the picture: 800 by 600 gives 0.75. Without the
    // casts the integer division would give 0.
    quad.transform().localScale = glm::vec3(1.0f, static_cast<float>(shown->height) / static_cast<float>(shown->width), 1.0f);

    Material* material = renderer->material();
    if (!material->shaderSupported) {
        material->shader = "Legacy Shaders/Diffuse";
        material->shaderSupported = true;
    }
    material->texture = path;
    material->image = shown;

    // The quad owns the picture, so both go together when the quad is destroyed.
    world().destroy(&quad, kPickedImageSeconds);
}

void ScreenshotCode::PickVideo() {
    const GalleryPermission result = gallery().pickVideo(guarded<const std::optional<std::string>&>(*this, [](const std::optional<std::string>& path) {
                                                             log("Video path: " + path.value_or(""));
                                                             if (path) PlayFullScreenMovie("file://" + *path);
                                                         }),
                                                         "Select a video", "video/*");
    log(permissionLine(result));
}

void ScreenshotCode::describe(TypeBuilder<ScreenshotCode>& t) {
    using S = ScreenshotCode;
    // filePath has no setter and can only be read from outside; the captured textures are not
    // published.
    t.field("hideGUI", &S::hideGUI)
        .field("texture", &S::texture)
        .field("console", &S::console)
        .field("uis", &S::uis)
        .field("screenshot", &S::screenshot)
        .field("polaroidCG", &S::polaroidCG)
        .property<std::string>(
            "filePath", [](const S& s) { return s.filePath; }, nullptr)
        .op("OnSaveScreenshotPress", &S::OnSaveScreenshotPress)
        .op("ShareScreenShot", &S::ShareScreenShot)
        .op("OnSaveImagePress", &S::OnSaveImagePress)
        .op("PickImage", &S::PickImage)
        .op("PickVideo", &S::PickVideo)
        .op("ScreenshotSaved", &S::ScreenshotSaved)
        .op("ImageSaved", &S::ImageSaved);
}

}  // namespace zk
