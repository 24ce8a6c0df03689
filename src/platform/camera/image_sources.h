#pragma once
// Camera sources made of image files: a still (a camera held over an unchanging scene: the
// same picture as every frame) and a folder of numbered PNG/JPEG frames taken in name order;
// one frame per call on the deterministic clock, else at a fixed rate.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/camera.h"

namespace zk {

bool isFrameImageFile(const std::filesystem::path& path);
// PNG or JPEG into RGB8; false with *error naming the file.
bool loadFrameImage(const std::filesystem::path& path, render::Texture& into, std::string* error);
// An 8-bit grey, BGR or BGRA image into RGB8.
bool textureFromBgr(const cv::Mat& bgr, render::Texture& into);

class StillImageSource : public CameraSource {
public:
    // Without `hold`, the still ends after its one frame (a tool that reads every frame stops).
    static std::unique_ptr<StillImageSource> open(const std::filesystem::path& path, bool hold, std::string* error);
    std::string describe() const override { return "still image " + path_.string(); }
    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override;

private:
    explicit StillImageSource(std::filesystem::path path);
    std::filesystem::path path_;
    render::Texture image_;
    bool hold_ = true;
    long delivered_ = -1;  // the frame number (at the rate) last delivered
};

class FramesFolderSource : public CameraSource {
public:
    static std::unique_ptr<FramesFolderSource> open(const std::filesystem::path& folder, bool loop, double rate,
                                                    std::string* error);
    std::string describe() const override;
    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override;
    std::size_t frameCount() const { return files_.size(); }

private:
    FramesFolderSource() = default;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> files_;
    bool loop_ = true;
    double rate_ = 30.0;
    std::size_t next_ = 0;
    std::optional<std::size_t> shown_;
};

}  // namespace zk
