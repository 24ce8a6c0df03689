#pragma once
// A webcam through OpenCV's videoio (V4L2). A worker thread reads the device at its own pace
// and keeps only the newest frame, so the frame loop never waits for the camera.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/videoio.hpp>

#include "platform/camera.h"

namespace zk {

class WebcamSource : public CameraSource {
public:
    // "auto" (the first device that delivers a frame), a device path or a device number.
    static std::unique_ptr<WebcamSource> open(const std::string& device, std::string* error);
    ~WebcamSource() override;
    std::string describe() const override { return "webcam " + device_; }
    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override;

private:
    WebcamSource() = default;
    void run();

    std::string device_;
    cv::VideoCapture capture_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    cv::Mat newest_;
    std::uint64_t newestIndex_ = 0;
    std::uint64_t deliveredIndex_ = 0;
    bool failed_ = false;
};

}  // namespace zk
