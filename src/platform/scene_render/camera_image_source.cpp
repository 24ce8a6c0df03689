/*
 * Hands out the picture that lies behind the scene, reading a PNG only after the position has
 * changed and overwriting one shared Texture in place. Callers make a source with open() or
 * still(), step it with advance() and fetch pixels with image(). A non-empty files_ means PNG
 * files; an empty one means the pixels came from show().
 */
#include "platform/scene_render/camera_image_source.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/log.h"

namespace zk {

namespace {
// The extension is lowered first, so "shot.PNG" counts too; taking unsigned char keeps tolower()
// defined for bytes above 127.
bool isPng(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png";
}
}  // namespace

std::unique_ptr<CameraImageSource> CameraImageSource::open(const std::filesystem::path& path, std::string* error) {
    auto source = std::unique_ptr<CameraImageSource>(new CameraImageSource());
    if (files::folderExists(path)) {
        for (auto& f : files::list(path))
            if (isPng(f)) source->files_.push_back(f);
        if (source->files_.empty()) {
            if (error) *error = "camera image folder " + path.string() + " holds no PNG file";
            return nullptr;
        }
    } else if (files::exists(path)) {
        source->files_.push_back(path);
    } else {
        if (error) *error = "camera image " + path.string() + " does not exist";
        return nullptr;
    }
    // Decoding the first image now turns a broken file into an error at start rather than a black frame.
    if (!source->image()) {
        if (error) *error = source->error_;
        return nullptr;
    }
    return source;
}

std::unique_ptr<CameraImageSource> CameraImageSource::still(render::Texture image) {
    auto source = std::unique_ptr<CameraImageSource>(new CameraImageSource());
    source->show(std::move(image));
    return source;
}

void CameraImageSource::show(render::Texture image) {
    // With files_ empty, image() returns texture_ directly and advance() does nothing.
    files_.clear();
    if (!texture_) texture_ = std::make_shared<render::Texture>();
    // The assignment replaces the whole Texture, its revision included, so the next number is
    // worked out beforehand and put back after it: 4 becomes 5 whatever the new image carried.
    const std::uint64_t revision = texture_->revision + 1;
    *texture_ = std::move(image);
    texture_->revision = revision;
}

void CameraImageSource::advance() {
    // Three files give 0, 1, 2, 0; a single file stays at 0 and is not decoded again.
    if (!files_.empty()) index_ = (index_ + 1) % files_.size();
}

std::shared_ptr<const render::Texture> CameraImageSource::image() {
    if (files_.empty()) return texture_;  // a still, or nothing
    if (decodedIndex_ == index_ && texture_) return texture_;
    std::string err;
    auto decoded = render::Texture::loadPngFile(files_[index_], &err);
    if (!decoded) {
        // Keep showing the previous image of a sequence rather than nothing; say once what failed.
        std::string message = "camera image " + files_[index_].string() + ": " + err;
        if (message != error_) logError(message);
        error_ = message;
        // Marks the failed image as done, so it is not tried again until advance() moves on.
        decodedIndex_ = index_;
        return texture_;
    }
    if (!texture_) texture_ = std::make_shared<render::Texture>();
    const std::uint64_t revision = texture_->revision + 1;
    *texture_ = std::move(*decoded);
    texture_->revision = revision;
    decodedIndex_ = index_;
    return texture_;
}

}  // namespace zk
