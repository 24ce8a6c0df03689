#pragma once
// ScreenshotCode: keeps what the AR view shows. A capture (optionally without the interface)
// goes into the gallery album "3DAR Zarvik", a PNG copy "shared img.png" stays in the cache for
// the share sheet, and a preview frame shows it for a few seconds. It also picks an image
// (shown briefly in front of the camera) or a video (played full screen) from the gallery and
// saves a scene-supplied image through the screenshot service.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/render/texture.h"

namespace zk {

class CanvasGroup;
class Image;
class Text;
struct Sprite;
struct GallerySaveResult;

class ScreenshotCode : public Behaviour {
public:
    static constexpr const char* kAlbum = "3DAR Zarvik";
    static constexpr const char* kFileNamePattern = "Screenshot {0}.png";
    static constexpr const char* kShareFileName = "shared img.png";
    static constexpr double kPreviewSeconds = 3.0;
    static constexpr double kPickedImageSeconds = 5.0;

    bool hideGUI = false;
    std::shared_ptr<Sprite> texture;  // the image saved by the save-image press
    Ref<Text> console;
    std::vector<Ref<CanvasGroup>> uis;
    Ref<Image> screenshot;
    Ref<CanvasGroup> polaroidCG;
    std::shared_ptr<render::Texture> currentTex;
    std::shared_ptr<render::Texture> ss;
    std::string filePath;

    void OnSaveScreenshotPress();
    void ShareScreenShot();
    void OnSaveImagePress();
    void PickImage(int maxSize);
    void PickVideo();
    void ScreenshotTaken(std::shared_ptr<const render::Texture> image);
    void ScreenshotSaved(std::string path);
    void ImageSaved(std::string path);

    void onEnable() override;
    void onDisable() override;
    void onFirstFrame() override;
    void onDestroy() override;

    static void describe(TypeBuilder<ScreenshotCode>& t);

private:
    Routine TakeScreenshotAndSave();
    Routine StayVisibleForSeconds(Ref<CanvasGroup> cg, float time);
    void showPreview(const render::Texture& image);
    void setInterfaceAlpha(float alpha);
    void captureSaveEnded(const GallerySaveResult& result);
    void showPickedImage(const std::string& path, int maxSize);

    std::size_t takenListener_ = 0;
    std::size_t savedListener_ = 0;
    std::size_t imageSavedListener_ = 0;
};

}  // namespace zk
