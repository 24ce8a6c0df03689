/*
 * Opens a capture device, proves it by reading one frame, then starts a worker thread that keeps
 * replacing a single shared frame. read() compares two counters to see whether that frame was
 * already handed out, so frames can be skipped but are not delivered twice. One mutex guards the
 * frame, the counters and the failure flag; the capture belongs to the worker alone once it runs.
 */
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

bool delivers(webcam_module::Capture& capture, cv::Mat& frame) { return capture.read(frame) && !frame.empty(); }

std::vector<std::string> videoDevices() {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code, a /dev that cannot be opened gives an empty list instead of an
    // exception.
    for (auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) found.push_back(entry.path().string());
    }
    // /dev/video2 before /dev/video10.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        // Shorter paths go first, which puts the numbers in order: /dev/video2 has 11 characters
        // and /dev/video10 has 12, while plain text order would reverse them.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found;
}

}  // namespace

std::unique_ptr<WebcamSource> WebcamSource::open(const std::string& device, std::string* error) {
    const WebcamModule* module = WebcamModule::find(error);
    return module ? open(device, *module, error) : nullptr;
}

std::unique_ptr<WebcamSource> WebcamSource::open(const std::string& device, const std::filesystem::path& module,
                                                 std::string* error) {
    const WebcamModule* loaded = WebcamModule::load(module, error);
    return loaded ? open(device, *loaded, error) : nullptr;
}

std::unique_ptr<WebcamSource> WebcamSource::open(const std::string& device, const WebcamModule& module, std::string* error) {
    auto source = std::unique_ptr<WebcamSource>(new WebcamSource());
    cv::Mat first;
    if (device == "auto") {
        for (const auto& candidate : videoDevices()) {
            auto capture = module.open(candidate);
            // A device can open and still give no frames, so a candidate must deliver one. A
            // rejected capture is closed at the end of its round, before the next device is tried.
            if (capture && delivers(*capture, first)) {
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
        source->capture_ = module.open(device);
        if (!source->capture_) {
            if (error) *error = "cannot open the camera device " + device;
            return nullptr;
        }
        if (!delivers(*source->capture_, first)) {
            if (error) *error = "the camera device " + device + " delivers no frames";
            return nullptr;
        }
    }
    source->newest_ = first;
    // The probe frame counts as frame 1 while deliveredIndex_ is still 0, so the first read()
    // returns it.
    source->newestIndex_ = 1;
    // Started last, because the fields above are written without the lock. The raw pointer stays
    // valid since the destructor joins the thread before the members go.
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
        // The device is read outside the lock, so a slow camera does not hold up read().
        if (delivers(*capture_, frame)) {
            lastFrame = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapping exchanges only the Mat headers, and the worker's next read goes into the
            // displaced frame, not the shared one.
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
    // If the index went from 1 to 4 since the last call, frames 2 and 3 are skipped. The lock is
    // held through the conversion so the worker cannot swap the frame meanwhile.
    deliveredIndex_ = newestIndex_;
    if (!textureFromBgr(newest_, into)) {
        if (error) *error = "the device sends frames in a format that cannot be shown";
        return Read::Failed;
    }
    return Read::NewFrame;
}

}  // namespace zk
