#pragma once
// A webcam (V4L2, through OpenCV's videoio in the webcam module, webcam_module.h). A worker
// thread reads the device at its own pace and keeps only the newest frame, so the frame loop
// never waits for the camera.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "platform/camera.h"
#include "platform/camera/webcam_module_loader.h"

namespace zk {

class WebcamSource : public CameraSource {
public:
    // "auto" (the first device that delivers a frame), a device path or a device number, through
    // the webcam module where the program's modules are.
    static std::unique_ptr<WebcamSource> open(const std::string& device, std::string* error);
    // The same through the webcam module in this file.
    static std::unique_ptr<WebcamSource> open(const std::string& device, const std::filesystem::path& module,
                                              std::string* error);
    ~WebcamSource() override;
    std::string describe() const override { return "webcam " + device_; }
    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override;

private:
    WebcamSource() = default;
    static std::unique_ptr<WebcamSource> open(const std::string& device, const WebcamModule& module, std::string* error);
    void run();

    std::string device_;
    std::unique_ptr<webcam_module::Capture> capture_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    cv::Mat newest_;
    std::uint64_t newestIndex_ = 0;
    std::uint64_t deliveredIndex_ = 0;
    bool failed_ = false;
};

}  // namespace zk
