#pragma once
// The boundary between the webcam source and its loadable module (zarvik-webcam.so), which
// holds the part of the webcam that needs OpenCV's videoio. The module is opened only when a
// webcam is chosen, so the runs without one never load videoio and the many libraries it
// brings (GStreamer, FFmpeg, gphoto2, dc1394 ...). Both sides are built together, from this
// header; the version keeps a module of another build from being used.

#include <opencv2/core.hpp>

namespace zk::webcam_module {

constexpr int kVersion = 1;
constexpr const char* kFileName = "zarvik-webcam.so";
constexpr const char* kEntrySymbol = "zarvik_webcam_module";

// One opened capture device; deleting it closes the device.
class Capture {
public:
    virtual ~Capture() = default;
    // The next frame (8-bit BGR) into `frame`; false when the device gave none.
    virtual bool read(cv::Mat& frame) = 0;
};

struct Entry {
    int version;
    // Opens a device path (/dev/video0) or number ("0") through V4L2; null when it cannot.
    Capture* (*open)(const char* device);
};

}  // namespace zk::webcam_module

// The module's one exported function, looked up by kEntrySymbol.
extern "C" __attribute__((visibility("default"))) const zk::webcam_module::Entry* zarvik_webcam_module();
