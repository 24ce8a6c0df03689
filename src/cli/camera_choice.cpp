/*
 * Connects a camera input, with or without image recognition, to the CameraFeed and TrackerRunner
 * services, and turns the two command-line options into values for that. The services must be
 * registered before useCamera is called.
 */
#include "cli/camera_choice.h"

#include <CLI/CLI.hpp>

#include "platform/files.h"
#include "platform/files/install_layout.h"
#include "platform/services.h"
#include "platform/tracking/tracker_runner.h"

namespace zk {

bool useCamera(const CameraChoice& choice, std::string* error) {
    auto* feed = Services::get<CameraFeed>();
    auto* runner = Services::get<TrackerRunner>();
    if (!feed || !runner) {
        if (error) *error = "this run has no camera";
        return false;
    }
    // Recognizer and source are both built before either is installed, so a failure in one leaves
    // the feed and the runner untouched.
    std::unique_ptr<TargetRecognizer> recognizer;
    if (choice.recognise) {
        recognizer = makeImageRecognizer(folders().temporaryCache / "image-targets",
                                         findInstalledFolder("image-targets").value_or(std::filesystem::path()),
                                         feed->frameByFrame(), error);
        if (!recognizer) return false;
    }
    auto source = openCameraSource(choice.input, choice.loop, error);
    if (!source) return false;
    feed->setSource(std::move(source));
    feed->setIntrinsics(choice.intrinsics);
    // With recognise off this passes null, which replaces a recognizer set by an earlier call.
    runner->setRecognizer(std::move(recognizer));
    return true;
}

void addCameraOptions(CLI::App& command, CameraOptions& options) {
    command.add_option("--camera", options.camera,
                       "camera input: auto (the first webcam), a device (/dev/video0), a video file, a folder of numbered "
                       "PNG/JPEG frames or an image");
    command.add_option("--intrinsics", options.intrinsics,
                       "camera intrinsics fx,fy,cx,cy in pixels, or a calibration file (OpenCV YAML/JSON); default: 60 "
                       "degrees horizontal field of view");
}

bool parseCameraIntrinsics(const CameraOptions& options, std::optional<CameraIntrinsics>* out, std::string* error) {
    // Cleared first, so a failed parse never leaves an old value behind; true with an empty *out
    // means the option was not given.
    out->reset();
    if (options.intrinsics.empty()) return true;
    auto k = parseIntrinsics(options.intrinsics, error);
    if (!k) return false;
    *out = *k;
    return true;
}

}  // namespace zk
