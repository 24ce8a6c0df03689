#include "platform/camera/webcam_source.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/camera/image_sources.h"

namespace zk {

namespace {

// How long a device may send nothing before it counts as gone.
constexpr auto kSilenceLimit = std::chrono::seconds(3);

bool openDevice(cv::VideoCapture& capture, const std::string& device) {
    try {
        const bool number = !device.empty() && std::all_of(device.begin(), device.end(), [](unsigned char c) { return std::isdigit(c); });
        if (number) return capture.open(std::stoi(device), cv::CAP_V4L2);
        return capture.open(device, cv::CAP_V4L2);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool delivers(cv::VideoCapture& capture, cv::Mat& frame) {
    try {
        return capture.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

std::vector<std::string> videoDevices() {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) found.push_back(entry.path().string());
    }
    // /dev/video2 before /dev/video10.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

}  // namespace

std::unique_ptr<WebcamSource> WebcamSource::open(const std::string& device, std::string* error) {
    auto source = std::unique_ptr<WebcamSource>(new WebcamSource());
    cv::Mat first;
    if (device == "auto") {
        for (const auto& candidate : videoDevices()) {
            cv::VideoCapture capture;
            if (openDevice(capture, candidate) && delivers(capture, first)) {
                source->device_ = candidate;
                source->capture_ = std::move(capture);
                break;
            }
        }
        if (source->device_.empty()) {
            if (error) *error = "no webcam found (no /dev/video* device delivers frames)";
            return nullptr;
        }
    } else {
        source->device_ = device;
        if (!openDevice(source->capture_, device)) {
            if (error) *error = "cannot open the camera device " + device;
            return nullptr;
        }
        if (!delivers(source->capture_, first)) {
            if (error) *error = "the camera device " + device + " delivers no frames";
            return nullptr;
        }
    }
    source->newest_ = first;
    source->newestIndex_ = 1;
    source->worker_ = std::thread([s = source.get()] { s->run(); });
    return source;
}

WebcamSource::~WebcamSource() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void WebcamSource::run() {
    auto lastFrame = std::chrono::steady_clock::now();
    cv::Mat frame;
    while (!stop_) {
        if (delivers(capture_, frame)) {
            lastFrame = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            std::swap(newest_, frame);
            ++newestIndex_;
        } else if (std::chrono::steady_clock::now() - lastFrame > kSilenceLimit) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            return;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

CameraSource::Read WebcamSource::read(double, bool, render::Texture& into, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) {
        if (error) *error = "the device stopped delivering frames (disconnected?)";
        return Read::Failed;
    }
    if (newestIndex_ == deliveredIndex_) return Read::NoNewFrame;
    deliveredIndex_ = newestIndex_;
    if (!textureFromBgr(newest_, into)) {
        if (error) *error = "the device sends frames in a format that cannot be shown";
        return Read::Failed;
    }
    return Read::NewFrame;
}

}  // namespace zk
