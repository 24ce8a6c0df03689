/*
 * Plays a video file as a camera source when the media decoder header is present at build time;
 * otherwise opening one only reports an error. Frames pass from the decoder through decodeOne(),
 * which puts them on a timeline that keeps rising across loops. Called frame by frame, read()
 * delivers each decoded frame in turn; in real time it holds one frame ahead in pending_ until its
 * time comes.
 */
#include "platform/camera/video_file_source.h"

#include <algorithm>
#include <optional>

#if __has_include("platform/video/media_decoder.h")
#include "platform/video/media_decoder.h"
#define ZARVIK_HAVE_MEDIA_DECODER 1
#endif

namespace zk {

#ifdef ZARVIK_HAVE_MEDIA_DECODER

namespace {

class VideoFileSource : public CameraSource {
public:
    VideoFileSource(std::filesystem::path path, std::unique_ptr<media::MediaDecoder> decoder, bool loop)
        : path_(std::move(path)), decoder_(std::move(decoder)), loop_(loop) {}

    std::string describe() const override { return "video file " + path_.string(); }

    Read read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) override {
        if (frameByFrame) {
            // decodeOne() returns false both at the end and on an error; ended_ tells which.
            if (!nextFrame(error)) return ended_ ? Read::Ended : Read::Failed;
            return deliverCurrent(into);
        }
        // Real time: the newest frame whose time has come (late frames are skipped, not queued).
        const double due = elapsed;
        bool any = false;
        // With frames at 0, 0.04, 0.08 and 0.12 s and due at 0.1, the loop passes over the first
        // two, leaves 0.08 in current_ and keeps 0.12 pending for a later call.
        while (!pending_ || pending_->time <= due) {
            if (pending_) {
                std::swap(current_, *pending_);
                pending_.reset();
                any = true;
            }
            media::VideoFrame f;
            if (!decodeOne(f, error)) {
                // Leaving the loop instead of returning lets a frame picked up in this call still
                // be delivered.
                if (ended_) break;
                return Read::Failed;
            }
            pending_ = std::move(f);
        }
        if (!any) return ended_ && !pending_ ? Read::Ended : Read::NoNewFrame;
        return deliverCurrent(into);
    }

private:
    // One frame into pending_/current_ for the frame-by-frame path.
    bool nextFrame(std::string* error) {
        media::VideoFrame f;
        if (!decodeOne(f, error)) return false;
        current_ = std::move(f);
        return true;
    }
    Read deliverCurrent(render::Texture& into) {
        into.width = current_.width;
        into.height = current_.height;
        into.format = render::Texture::Format::RGB8;
        into.pixels = current_.pixels;
        return Read::NewFrame;
    }
    bool decodeOne(media::VideoFrame& f, std::string* error) {
        // Times count from the first play, so a looping video keeps moving forward.
        if (decoder_->next(f)) {
            // The file's own time is kept before the offset is added, since the offset must grow
            // by one play's length only.
            fileTime_ = f.time;
            f.time += loopOffset_;
            return true;
        }
        if (!decoder_->error().empty()) {
            if (error) *error = decoder_->error();
            return false;
        }
        // next(f) has already overwritten f here, so the length comes from fileTime_. A last frame
        // at 9.96 s and 25 frames a second add 10 s: the second play starts at 10, the third at
        // 20. A rate below 1 counts as 1, which avoids dividing by zero.
        if (loop_ && decoder_->seek(0.0) && decoder_->next(f)) {
            // The next play starts one frame after the last frame of this one.
            loopOffset_ += fileTime_ + 1.0 / std::max(1.0, decoder_->frameRate());
            fileTime_ = f.time;
            f.time += loopOffset_;
            return true;
        }
        // Also reached when looping, if the rewind or the first frame after it fails without an
        // earlier decoder error.
        ended_ = true;
        return false;
    }

    std::filesystem::path path_;
    std::unique_ptr<media::MediaDecoder> decoder_;
    bool loop_;
    bool ended_ = false;
    double loopOffset_ = 0.0;
    double fileTime_ = 0.0;  // the file's own time of the last frame decoded
    media::VideoFrame current_{};
    std::optional<media::VideoFrame> pending_;
};

}  // namespace

std::unique_ptr<CameraSource> openVideoFileSource(const std::filesystem::path& path, bool loop, std::string* error) {
    std::string why;
    // The RGB8 asked for here must match the format deliverCurrent() sets, because the pixels are
    // copied unconverted.
    auto decoder = media::MediaDecoder::open(path.string(), media::PixelFormat::RGB8, &why);
    if (!decoder) {
        if (error) *error = "cannot play the video " + path.string() + ": " + why;
        return nullptr;
    }
    return std::make_unique<VideoFileSource>(path, std::move(decoder), loop);
}

#else

// Has the same signature as the playing version, so callers build unchanged either way.
std::unique_ptr<CameraSource> openVideoFileSource(const std::filesystem::path& path, bool, std::string* error) {
    if (error) *error = "cannot play the video " + path.string() + ": this build has no video decoder";
    return nullptr;
}

#endif

}  // namespace zk
