#pragma once
// A video file as a camera, decoded by the application's media decoder (FFmpeg): at the
// video's own frame rate on the real-time clock, one frame per call on the deterministic clock.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/camera.h"

namespace zk {

// Null with *error when the file cannot be opened or holds no video.
std::unique_ptr<CameraSource> openVideoFileSource(const std::filesystem::path& path, bool loop, std::string* error);

}  // namespace zk
