// The webcam module: a V4L2 device through OpenCV's videoio behind the small interface of
// platform/camera/webcam_module.h.

#include <algorithm>
#include <cctype>
#include <string>

#include <opencv2/videoio.hpp>

#include "platform/camera/webcam_module.h"

namespace zk::webcam_module {

namespace {

class V4l2Capture : public Capture {
public:
    bool open(const std::string& device) {
        try {
            // Only an all-digit string counts as a number: "0" opens index 0, while "/dev/video0"
            // goes on as a path. The emptiness test matters because all_of is true for an empty
            // range, which would send "" to stoi.
            const bool number = !device.empty() && std::all_of(device.begin(), device.end(), [](unsigned char c) { return std::isdigit(c); });
            if (number) return capture_.open(std::stoi(device), cv::CAP_V4L2);
            return capture_.open(device, cv::CAP_V4L2);
        } catch (const std::exception&) {
            // Besides videoio's own errors this catches stoi's out_of_range for a digit string too
            // large for an int, such as "99999999999".
            return false;
        }
    }

    bool read(cv::Mat& frame) override {
        try {
            return capture_.read(frame) && !frame.empty();
        } catch (const cv::Exception&) {
            return false;
        }
    }

private:
    cv::VideoCapture capture_;
};

Capture* openDevice(const char* device) {
    auto* capture = new V4l2Capture();
    // Building a std::string from a null pointer is undefined, so null becomes "".
    if (capture->open(device ? device : "")) return capture;
    delete capture;
    return nullptr;
}

constexpr Entry kEntry{kVersion, openDevice};

}  // namespace

}  // namespace zk::webcam_module

const zk::webcam_module::Entry* zarvik_webcam_module() {
    return &zk::webcam_module::kEntry;
}
