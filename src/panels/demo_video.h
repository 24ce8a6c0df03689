#pragma once
// The demo's camera video: the heart panel of the garment on the table and the camera
// approaching it, from far above the table to where the demo's camera still sees it. Written as
// YUV4MPEG2 (y4m), which the application's media decoder plays; the same bytes on every run.

#include <filesystem>
#include <string>

namespace zk::panels {

struct DemoVideo {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;
    static constexpr int kFrames = 45;
    static constexpr int kFramesPerSecond = 30;
    static constexpr float kVerticalFieldOfView = 50.0f;  // the AR scene camera's lens
    // The lens as intrinsics fx,fy,cx,cy for the frames' size.
    static std::string intrinsics();
};

// false with *error when the panel images cannot be read or the file cannot be written.
bool writeDemoCameraVideo(const std::filesystem::path& file, const std::filesystem::path& dataSetFolder, std::string* error);

}  // namespace zk::panels
