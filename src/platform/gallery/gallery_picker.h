#pragma once
// The desktop's gallery picker: a pick asks the user, with an in-app list of the pictures
// or videos in the gallery's albums shown as thumbnails over the view. A click on one picks
// it; the Cancel button or the back key cancels. While it is open it takes the frame's
// pointer and keys, so nothing under it reacts. The answer reaches the pick's callback on
// the frame loop, at the start of the frame the user chose in.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gallery.h"
#include "platform/render/frame.h"

namespace zk {

class World;

class GalleryPicker {
public:
    struct Item {
        std::filesystem::path path;
        std::string label;  // "album/file name"
        std::shared_ptr<render::Texture> thumbnail;  // null when the file cannot be read
    };

    // Listens to the start of every frame of `world` (install after the input's listener and
    // before the screen's taps).
    static std::shared_ptr<GalleryPicker> install(World& world);

    // Opens the list for the request over the albums under galleryRoot; an open list is
    // cancelled first. Images: .png for "image/png", .jpg/.jpeg for "image/jpeg", any picture
    // otherwise; videos: .mp4 .m4v .mov .webm .mkv .avi .y4m.
    void open(const GalleryPickRequest& request, Gallery::PickCallback callback, const std::filesystem::path& galleryRoot);
    bool isOpen() const { return open_; }
    const std::vector<Item>& items() const { return items_; }

    // Where item i and the Cancel button lie on a screen of that size (pixels, origin bottom-left).
    render::UiRect itemRect(std::size_t index, int screenWidth, int screenHeight) const;
    render::UiRect cancelRect(int screenWidth, int screenHeight) const;
    std::optional<render::CanvasPass> overlay(int screenWidth, int screenHeight) const;

private:
    explicit GalleryPicker(World& world) : world_(world) {}
    void frameStart();
    void answer(std::optional<std::string> path);

    World& world_;
    bool open_ = false;
    GalleryPickRequest request_;
    Gallery::PickCallback callback_;
    std::vector<Item> items_;
};

}  // namespace zk
