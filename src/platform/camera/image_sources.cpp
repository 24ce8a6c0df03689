/*
 * Decodes PNG and JPEG files into RGB8 textures and plays them as camera sources, either one still
 * or a folder of frames. Both sources work out which frame number is due, from the elapsed time or
 * by counting calls, and compare it with the last one delivered to tell whether there is anything
 * new. The still is decoded once when opened, whereas the folder decodes a file at each delivery.
 */
#include "platform/camera/image_sources.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "platform/files.h"
#include "vision/image_file.h"

namespace zk {

namespace {
std::string lowerExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}
}  // namespace

bool isFrameImageFile(const std::filesystem::path& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool textureFromBgr(const cv::Mat& bgr, render::Texture& into) {
    if (bgr.empty() || bgr.depth() != CV_8U) return false;
    into.width = bgr.cols;
    into.height = bgr.rows;
    into.format = render::Texture::Format::RGB8;
    into.pixels.resize(static_cast<std::size_t>(bgr.cols) * bgr.rows * 3);
    // This Mat is a view of into.pixels, not a copy. The buffer is already sized to three bytes
    // per pixel (640x480 gives 921600), so cvtColor writes straight into the texture.
    cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, into.pixels.data());
    switch (bgr.channels()) {
        case 1: cv::cvtColor(bgr, rgb, cv::COLOR_GRAY2RGB); break;
        case 3: cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB); break;
        case 4: cv::cvtColor(bgr, rgb, cv::COLOR_BGRA2RGB); break;
        default: return false;
    }
    return true;
}

bool loadFrameImage(const std::filesystem::path& path, render::Texture& into, std::string* error) {
    if (!files::exists(path)) {
        if (error) *error = path.string() + " does not exist";
        return false;
    }
    std::string why;
    const cv::Mat image = vision::readImageFile(path, vision::ImageColour::Bgr, &why);
    if (image.empty()) {
        if (error) *error = path.string() + " is not a PNG or JPEG image that can be decoded (" + why + ")";
        return false;
    }
    return textureFromBgr(image, into);
}

// ---- StillImageSource

StillImageSource::StillImageSource(std::filesystem::path path) : path_(std::move(path)) {}

std::unique_ptr<StillImageSource> StillImageSource::open(const std::filesystem::path& path, bool hold, std::string* error) {
    auto source = std::unique_ptr<StillImageSource>(new StillImageSource(path));
    source->hold_ = hold;
    if (!loadFrameImage(path, source->image_, error)) return nullptr;
    return source;
}

CameraSource::Read StillImageSource::read(double elapsed, bool frameByFrame, render::Texture& into, std::string*) {
    if (!hold_) {
        // delivered_ starts at -1, so the first call delivers and every later one ends.
        if (delivered_ >= 0) return Read::Ended;
        delivered_ = 0;
        into = image_;
        return Read::NewFrame;
    }
    // The picture repeats 30 times a second: 0.5 s makes frame 15 due, and another call before
    // frame 16 brings nothing new. Counting by calls, the number goes up by one each time.
    const long due = frameByFrame ? delivered_ + 1 : static_cast<long>(std::max(0.0, elapsed) * 30.0);
    if (due == delivered_) return Read::NoNewFrame;
    delivered_ = due;
    into = image_;
    return Read::NewFrame;
}

// ---- FramesFolderSource

std::unique_ptr<FramesFolderSource> FramesFolderSource::open(const std::filesystem::path& folder, bool loop, double rate,
                                                             std::string* error) {
    auto source = std::unique_ptr<FramesFolderSource>(new FramesFolderSource());
    source->folder_ = folder;
    source->loop_ = loop;
    source->rate_ = rate > 0.0 ? rate : 30.0;
    for (auto& f : files::list(folder))
        if (isFrameImageFile(f)) source->files_.push_back(f);
    // The order is that of text, not of numbers: "10.png" comes before "2.png", so frame numbers
    // need leading zeros.
    std::sort(source->files_.begin(), source->files_.end());
    if (source->files_.empty()) {
        if (error) *error = "the folder " + folder.string() + " holds no PNG or JPEG frame";
        return nullptr;
    }
    // A broken first frame is an error at start rather than a black screen.
    render::Texture probe;
    if (!loadFrameImage(source->files_.front(), probe, error)) return nullptr;
    return source;
}

std::string FramesFolderSource::describe() const { return "frames folder " + folder_.string(); }

CameraSource::Read FramesFolderSource::read(double elapsed, bool frameByFrame, render::Texture& into, std::string* error) {
    // At 30 frames a second, 0.5 s makes frame 15 due; with ten files that wraps to index 5 when
    // looping and ends the source otherwise.
    std::size_t due = frameByFrame ? next_ : static_cast<std::size_t>(std::max(0.0, elapsed) * rate_);
    if (due >= files_.size()) {
        if (!loop_) return Read::Ended;
        due %= files_.size();
    }
    // Counting by calls skips this test, so a looping folder of one file still delivers on every
    // call.
    if (shown_ && *shown_ == due && !frameByFrame) return Read::NoNewFrame;
    if (!loadFrameImage(files_[due], into, error)) return Read::Failed;
    // Recorded only after a successful load, so a failed one does not count as shown.
    shown_ = due;
    next_ = due + 1;
    return Read::NewFrame;
}

}  // namespace zk
