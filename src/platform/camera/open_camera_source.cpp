/*
 * Chooses the kind of camera source from the user's text by testing it in a fixed order: webcam
 * words first, then folders, images and finally video.
 */
#include <algorithm>

#include "platform/camera.h"
#include "platform/camera/image_sources.h"
#include "platform/camera/video_file_source.h"
#include "platform/camera/webcam_source.h"
#include "platform/files.h"

namespace zk {

std::unique_ptr<CameraSource> openCameraSource(const std::string& spec, bool loop, std::string* error) {
    if (spec.empty()) {
        if (error) *error = "no camera given";
        return nullptr;
    }
    const bool number = std::all_of(spec.begin(), spec.end(), [](unsigned char c) { return std::isdigit(c); });
    // Digits alone mean a device, even if a file has that name.
    if (spec == "auto" || number || spec.rfind("/dev/", 0) == 0) return WebcamSource::open(spec, error);
    const std::filesystem::path path(spec);
    if (files::folderExists(path)) return FramesFolderSource::open(path, loop, 30.0, error);
    if (!files::exists(path)) {
        if (error) *error = "camera input " + spec + " does not exist";
        return nullptr;
    }
    // For a still, loop serves as hold: without it the picture is delivered once.
    if (isFrameImageFile(path)) return StillImageSource::open(path, loop, error);
    return openVideoFileSource(path, loop, error);
}

}  // namespace zk
