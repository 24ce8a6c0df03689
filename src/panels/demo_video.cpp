/*
 * Renders a short camera move towards one printed panel and stores it as uncompressed video. The
 * writer takes the panel's final pose from CameraView, moves a copy of it for each frame, has the
 * view composed as RGBA, converts that to planar YUV and appends it to a temporary file. Only a
 * complete file is renamed to its real name, so a failed run leaves no half-written video there.
 */
#include "panels/demo_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "panels/camera_view.h"
#include "panels/garment_panels.h"

namespace zk::panels {

namespace {

// Rounds, clamps and only then narrows: without the clamp 256 would wrap to 0.
std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BT.601 studio range 4:2:0 (as FFmpeg reads y4m), chroma averaged over each 2x2 block.
void appendI420(const render::Texture& rgba, std::vector<std::uint8_t>& out) {
    const int w = rgba.width, h = rgba.height;
    // Emptied first, so after each call the buffer holds exactly one frame: 345600 bytes for
    // 640x360, the Y plane and then U and V at a quarter of its size each.
    out.clear();
    out.reserve(static_cast<std::size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const glm::u8vec4 p = rgba.pixel(x, y);
            out.push_back(clampByte(16.0 + 219.0 / 255.0 * (0.299 * p.r + 0.587 * p.g + 0.114 * p.b)));
        }
    std::vector<std::uint8_t> u, v;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // At an odd width or height the last block repeats the edge pixel instead of
                    // reading outside the image.
                    const glm::u8vec4 p = rgba.pixel(std::min(x + dx, w - 1), std::min(y + dy, h - 1));
                    r += p.r / 4.0;
                    g += p.g / 4.0;
                    b += p.b / 4.0;
                }
            u.push_back(clampByte(128.0 + 224.0 / 255.0 * (-0.168736 * r - 0.331264 * g + 0.5 * b)));
            v.push_back(clampByte(128.0 + 224.0 / 255.0 * (0.5 * r - 0.418688 * g - 0.081312 * b)));
        }
    out.insert(out.end(), u.begin(), u.end());
    out.insert(out.end(), v.begin(), v.end());
}

}  // namespace

std::string DemoVideo::intrinsics() {
    // Focal length in pixels: 180 / tan(25 degrees) gives 386.011. Dividing by 360 both halves the
    // angle and completes the turn from degrees to radians.
    const double f = 0.5 * kHeight / std::tan(kVerticalFieldOfView * 3.14159265358979323846 / 360.0);
    char text[96];
    std::snprintf(text, sizeof text, "%.3f,%.3f,%.1f,%.1f", f, f, kWidth * 0.5 - 0.5, kHeight * 0.5 - 0.5);
    return text;
}

bool writeDemoCameraVideo(const std::filesystem::path& file, const std::filesystem::path& dataSetFolder, std::string* error) {
    const CameraView view(garmentPanels(), dataSetFolder, DemoVideo::kWidth, DemoVideo::kHeight, DemoVideo::kVerticalFieldOfView);
    if (!view.problems().empty()) {
        if (error) *error = view.problems().front();
        return false;
    }
    std::size_t heart = garmentPanels().size();
    for (std::size_t i = 0; i < garmentPanels().size(); ++i)
        if (garmentPanels()[i].target == "AnatomyHeartPanel") heart = i;
    // The panel count stands for "not found", as no valid index can equal it.
    if (heart == garmentPanels().size()) {
        if (error) *error = "the garment has no heart panel";
        return false;
    }
    const std::vector<bool> none(garmentPanels().size(), false);
    const TrackablePose end = view.poseOf(heart, none);

    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    const auto temporary = file.string() + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error) *error = "cannot write " + temporary;
        return false;
    }
    out << "YUV4MPEG2 W" << DemoVideo::kWidth << " H" << DemoVideo::kHeight << " F" << DemoVideo::kFramesPerSecond
        << ":1 Ip A1:1 C420jpeg\n";
    std::vector<std::uint8_t> planes;
    for (int i = 0; i < DemoVideo::kFrames; ++i) {
        // Eased from 1.8 m away down to the still's distance, settling for the last frames.
        const double s = std::min(1.0, static_cast<double>(i) / (DemoVideo::kFrames - 10));
        // Frame 7 has s = 0.2 and eased = 0.104, which puts the panel at z = 1.665. From frame 35
        // on s is 1, so the last ten frames are identical.
        const double eased = s * s * (3.0 - 2.0 * s);
        std::vector<std::optional<TrackablePose>> poses(garmentPanels().size());
        TrackablePose p = end;
        p.position.z = static_cast<float>(1.8 + (end.position.z - 1.8) * eased);
        p.position.y = static_cast<float>(end.position.y * (0.4 + 0.6 * eased));
        poses[heart] = p;
        appendI420(view.compose(poses), planes);
        out << "FRAME\n";
        out.write(reinterpret_cast<const char*>(planes.data()), static_cast<std::streamsize>(planes.size()));
    }
    // Closing flushes what is still buffered, so a full disk shows in the stream state before the
    // file gets its final name.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + temporary;
        return false;
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        if (error) *error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace zk::panels
