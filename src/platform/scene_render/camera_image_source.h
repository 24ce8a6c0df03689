#pragma once
// The camera image shown behind the AR scene: what the tracking backend would hand over each
// frame. On the desktop it is a still PNG or a numbered sequence of PNG files in a folder,
// one image per frame (looping). Images are decoded only when a frame is drawn.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/texture.h"

namespace zk {

class CameraImageSource {
public:
    // A PNG file (a still) or a folder of PNG files taken in name order (frame_001.png ...).
    // Null with a message when the path holds no PNG image or the first one cannot be decoded.
    static std::unique_ptr<CameraImageSource> open(const std::filesystem::path& path, std::string* error);
    // A picture made by the program itself (the interactive host composes what its camera
    // would see); show() replaces it.
    static std::unique_ptr<CameraImageSource> still(render::Texture image);
    void show(render::Texture image);

    // Moves to the image of the next frame (called once at the start of every frame).
    void advance();
    // The image of the current frame; the same Texture object throughout, its revision bumped
    // when the pixels change. Null when nothing was decoded (see lastError()).
    std::shared_ptr<const render::Texture> image();
    std::size_t frameCount() const { return files_.size(); }
    std::size_t currentIndex() const { return index_; }
    const std::string& lastError() const { return error_; }

private:
    std::vector<std::filesystem::path> files_;
    std::size_t index_ = 0;
    std::size_t decodedIndex_ = static_cast<std::size_t>(-1);
    std::shared_ptr<render::Texture> texture_;
    std::string error_;
};

}  // namespace zk
