/*
 * Hands the captured screen or a given texture to the gallery, raises an event once the file is
 * written and logs failed saves; both methods return the gallery's permission.
 */
#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/log.h"
#include "platform/scene_render/render_service.h"

namespace zk {

GalleryPermission ScreenshotService::takeScreenshot(const std::string& album, const std::string& fileNamePattern) {
    auto pixels = captureScreen();
    if (!pixels) return gallery().permission();
    auto shot = std::make_shared<const render::Texture>(std::move(*pixels));
    // Raised before the save, so listeners get the picture even when permission is refused; the
    // shared pointer lets them keep it.
    screenshotTaken.raise(shot);
    return gallery().saveImage(*shot, album, fileNamePattern, [this](const GallerySaveResult& r) {
        if (!r.saved) {
            logError("Screenshot could not be saved: " + r.error);
            return;
        }
        screenshotSaved.raise(r.path.string());
    });
}

GalleryPermission ScreenshotService::saveImage(const render::Texture& texture, const std::string& fileName,
                                               const std::string& album, const std::string& fileType) {
    // The match is exact, so "PNG" is refused.
    if (fileType != "png" && fileType != "jpg" && fileType != "jpeg") {
        logError("Image " + fileName + " could not be saved: unknown file type \"" + fileType + "\"");
        return gallery().permission();
    }
    // The joined name serves as a pattern: when "card.png" exists, the next is "card (2).png".
    return gallery().saveImage(texture, album, fileName + "." + fileType, [this, fileName](const GallerySaveResult& r) {
        if (!r.saved) {
            logError("Image " + fileName + " could not be saved: " + r.error);
            return;
        }
        imageSaved.raise(r.path.string());
    });
}

}  // namespace zk
