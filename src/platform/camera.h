#pragma once
// The camera kind: frames from a webcam, a video file, a folder of numbered images or a still
// image, each with its timestamp and the camera's intrinsics, and the AR view's framing of a
// frame on the screen (which part of the frame shows, and the projection that lays content
// over the frame's pixels). A picture made by the program (the drawn table) stands in when no
// camera is given or the camera fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "platform/render/texture.h"

namespace zk {

// A pinhole camera in frame pixels (x to the right, y down, origin at the top-left corner).
struct CameraIntrinsics {
    double fx = 0.0, fy = 0.0, cx = 0.0, cy = 0.0;
    // The size of the frames the values were measured on; 0 when unknown (used as given).
    int width = 0, height = 0;

    // Centred on the frame, with this horizontal field of view.
    static CameraIntrinsics fromFieldOfView(int width, int height, double horizontalDegrees = 60.0);
    // The same, from a vertical field of view (a scene camera's lens).
    static CameraIntrinsics fromVerticalFieldOfView(int width, int height, double verticalDegrees);
    bool valid() const;
    // For frames of another size than the calibration's (no change when the size is unknown).
    CameraIntrinsics scaledTo(int frameWidth, int frameHeight) const;
};

// "fx,fy,cx,cy", or a calibration file: OpenCV's YAML/JSON/XML output (camera_matrix, and
// image_width/image_height when present) or a JSON object {"fx":..,"fy":..,"cx":..,"cy":..}.
// nullopt with *error saying why.
std::optional<CameraIntrinsics> parseIntrinsics(const std::string& numbersOrFile, std::string* error);

struct CameraFrame {
    std::shared_ptr<const render::Texture> image;  // RGB8, top row first
    double timestamp = 0.0;                        // seconds on the application's clock
    std::int64_t index = -1;                       // frames delivered since the feed started
    CameraIntrinsics intrinsics;
};

// How a frame is laid on a viewport: scaled to cover it (keeping its aspect, cropping the
// overflow), with the projection that puts a point seen at frame pixel (u, v) on the screen
// where that pixel is drawn.
struct CameraFraming {
    glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};  // visible part of the frame: u0, v0 (top), u1, v1
    glm::mat4 projection{1.0f};             // OpenGL clip space from eye space (looking along -z)
};
CameraFraming frameOnViewport(const CameraIntrinsics& intrinsics, int frameWidth, int frameHeight, int viewportWidth,
                              int viewportHeight, float nearZ, float farZ);

// One source of frames.
class CameraSource {
public:
    enum class Read { NewFrame, NoNewFrame, Ended, Failed };

    virtual ~CameraSource() = default;
    // What it is, for messages ("video file clip.mp4").
    virtual std::string describe() const = 0;
    // The frame due at `elapsed` seconds since the feed started. Frame by frame (the
    // deterministic clock), every call delivers the next frame; otherwise the source keeps its
    // own rate. Writes `into` only for NewFrame; *error says why for Failed.
    virtual Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) = 0;
    // The source's own intrinsics for frames of this size (a picture drawn through a known lens).
    virtual std::optional<CameraIntrinsics> intrinsicsFor(int, int) const { return std::nullopt; }
    // It takes over from a source that failed: the next read delivers its picture again.
    virtual void takeOver() {}
};

// Opens a source from the words users give: "auto" (the first webcam), a device path
// (/dev/video0) or number, a video file, a folder of numbered PNG/JPEG frames, or a PNG/JPEG
// still. Null with *error when it cannot be opened. With `loop` a folder or video starts
// again at its end; without, it ends there (a still after its one frame) and a CameraFeed
// keeps showing the last frame.
std::unique_ptr<CameraSource> openCameraSource(const std::string& spec, bool loop, std::string* error);

// A picture the program composes (the drawn table); show() replaces it.
class ComposedCameraSource : public CameraSource {
public:
    explicit ComposedCameraSource(std::string description, float verticalFieldOfViewDegrees = 60.0f);
    void show(render::Texture image);
    std::string describe() const override { return description_; }
    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override;
    std::optional<CameraIntrinsics> intrinsicsFor(int width, int height) const override;
    void takeOver() override { fresh_ = !picture_.empty(); }

private:
    std::string description_;
    float fovY_;
    render::Texture picture_;
    bool fresh_ = false;
};

// The application's camera (Services::get<CameraFeed>()): the chosen source, the fallback
// that stands in when it fails, and the newest frame.
class CameraFeed {
public:
    explicit CameraFeed(bool frameByFrame) : frameByFrame_(frameByFrame) {}

    void setSource(std::unique_ptr<CameraSource> source);
    void setFallback(std::unique_ptr<CameraSource> fallback);
    // Calibrated intrinsics for every frame; without them, the source's own or 60 degrees horizontal.
    void setIntrinsics(std::optional<CameraIntrinsics> intrinsics) { intrinsics_ = intrinsics; }
    bool frameByFrame() const { return frameByFrame_; }
    // Once a video or frames folder has ended, its last frame goes on as the camera's picture
    // (a camera held still at the end), as new frames; off, the feed stops there (tools that
    // read each frame once).
    void setHoldLastFrame(bool hold) { holdLast_ = hold; }

    // Takes the newest frame of the source (once per frame, before the tracker looks). A source
    // that fails gives one error line and the fallback takes its place; a source that ended
    // keeps its last frame (see setHoldLastFrame). True when a new frame arrived.
    bool advance(double now);

    // The newest frame; null before the first.
    const CameraFrame* frame() const { return frame_.image ? &frame_ : nullptr; }
    bool hasSource() const { return source_ || fallback_; }
    bool usingFallback() const { return !source_ && fallback_; }
    bool ended() const { return ended_; }
    CameraSource* source() const { return source_ ? source_.get() : fallback_.get(); }
    const std::string& lastError() const { return error_; }
    // Frames the source itself delivered so far (not the last frame held after an end): what
    // the camera's frame rate is measured from.
    long framesDelivered() const { return delivered_; }

private:
    bool frameByFrame_;
    std::unique_ptr<CameraSource> source_;
    std::unique_ptr<CameraSource> fallback_;
    std::optional<CameraIntrinsics> intrinsics_;
    std::optional<double> startedAt_;
    CameraFrame frame_;
    std::shared_ptr<render::Texture> texture_;
    render::Texture scratch_;
    bool ended_ = false;
    bool holdLast_ = true;
    long delivered_ = 0;
    std::string error_;
};

}  // namespace zk
