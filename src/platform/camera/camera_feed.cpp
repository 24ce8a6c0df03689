#include "platform/camera.h"
#include "platform/log.h"

namespace zk {

ComposedCameraSource::ComposedCameraSource(std::string description, float verticalFieldOfViewDegrees)
    : description_(std::move(description)), fovY_(verticalFieldOfViewDegrees) {}

void ComposedCameraSource::show(render::Texture image) {
    picture_ = std::move(image);
    fresh_ = true;
}

CameraSource::Read ComposedCameraSource::read(double, bool, render::Texture& into, std::string*) {
    // A picture is handed out once per show(); takeOver() sets fresh_ again so that it can be
    // delivered anew.
    if (!fresh_) return Read::NoNewFrame;
    into = picture_;
    fresh_ = false;
    return Read::NewFrame;
}

std::optional<CameraIntrinsics> ComposedCameraSource::intrinsicsFor(int width, int height) const {
    return CameraIntrinsics::fromVerticalFieldOfView(width, height, fovY_);
}

void CameraFeed::setSource(std::unique_ptr<CameraSource> source) {
    source_ = std::move(source);
    startedAt_.reset();
    ended_ = false;
    error_.clear();
}

void CameraFeed::setFallback(std::unique_ptr<CameraSource> fallback) {
    fallback_ = std::move(fallback);
    if (!source_) startedAt_.reset();
}

bool CameraFeed::advance(double now) {
    CameraSource* source = this->source();
    if (!source) return false;
    if (!startedAt_) startedAt_ = now;
    std::string error;
    // Starting from Failed sends an exception out of read() down the same path as a reported
    // failure.
    CameraSource::Read r = CameraSource::Read::Failed;
    try {
        r = source->read(now - *startedAt_, frameByFrame_, scratch_, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    switch (r) {
        case CameraSource::Read::NoNewFrame: return false;
        case CameraSource::Read::Ended:
            ended_ = true;
            // Holding needs a picture delivered earlier. The raised revision marks it as new,
            // while delivered_ stays as it was.
            if (!holdLast_ || !texture_ || frame_.image.get() != texture_.get()) return false;
            // The camera stays on the last scene: the same picture as the next frame.
            texture_->revision += 1;
            frame_.timestamp = now;
            frame_.index += 1;
            return true;
        case CameraSource::Read::Failed: {
            const bool wasFallback = source == fallback_.get() && !source_;
            // Built before the resets below, which destroy the object that source points to.
            error_ = source->describe() + ": " + (error.empty() ? "no frame" : error);
            if (wasFallback) {
                logError("Camera stand-in " + error_ + "; no camera image");
                fallback_.reset();
            } else {
                logError("Camera " + error_ + (fallback_ ? "; showing " + fallback_->describe() + " instead" : "; no camera image"));
                source_.reset();
                if (fallback_) fallback_->takeOver();
            }
            startedAt_.reset();
            frame_ = CameraFrame{};
            texture_.reset();
            return false;
        }
        case CameraSource::Read::NewFrame: break;
    }
    if (scratch_.empty()) return false;
    // The same Texture object throughout, so the renderer updates one GPU texture in place.
    if (!texture_ || frame_.image.get() != texture_.get()) texture_ = std::make_shared<render::Texture>();
    // The swap also exchanges revision numbers, so the count is taken first and put back after: 7
    // becomes 8 whatever scratch_ carried. The old pixel buffer goes to scratch_ for the next
    // read.
    const std::uint64_t revision = texture_->revision + 1;
    std::swap(*texture_, scratch_);
    texture_->revision = revision;
    texture_->smooth = true;
    texture_->mipmaps = false;  // a new picture every frame: plain linear filtering
    frame_.image = texture_;
    frame_.timestamp = now;
    frame_.index += 1;
    ++delivered_;
    const int w = texture_->width, h = texture_->height;
    if (intrinsics_) frame_.intrinsics = intrinsics_->scaledTo(w, h);
    else if (auto own = source->intrinsicsFor(w, h)) frame_.intrinsics = *own;
    else frame_.intrinsics = CameraIntrinsics::fromFieldOfView(w, h);
    return true;
}

}  // namespace zk
