/*
 * Shows the gallery's files as a grid of tiles and turns a press or key into the answer of a pick.
 * open() scans the albums, builds the thumbnails and keeps the request and callback; from then on
 * frameStart() takes the input of each frame until answer() closes the list and calls back.
 * overlay() draws the same state without changing it. Drawing and hit testing share itemRect() and
 * cancelRect(), so a change to the layout belongs there.
 */
#include "platform/gallery/gallery_picker.h"

#include <algorithm>
#include <set>

#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/video/media_decoder.h"
#include "platform/world.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Bounds the work of open(), which decodes a thumbnail for each item before it returns.
constexpr std::size_t kMostItems = 40;
constexpr int kThumbnail = 160;  // the longer side of a thumbnail, pixels
constexpr float kTileWidth = 180, kTileHeight = 150, kGap = 16, kTitleHeight = 64, kCancelHeight = 48;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::set<std::string> extensionsFor(const GalleryPickRequest& request) {
    if (request.kind == "video") return {".mp4", ".m4v", ".mov", ".webm", ".mkv", ".avi", ".y4m"};
    if (request.mimeType == "image/png") return {".png"};
    if (request.mimeType == "image/jpeg") return {".jpg", ".jpeg"};
    return {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga"};
}

// The first frame of a video, made small.
std::shared_ptr<render::Texture> videoThumbnail(const fs::path& path) {
    std::string error;
    media::MediaDecoder::Options options;
    options.decodeAudio = false;
    options.threads = 1;
    auto decoder = media::MediaDecoder::open(path.string(), media::PixelFormat::RGBA8, &error, options);
    media::VideoFrame frame;
    if (!decoder || !decoder->next(frame)) return nullptr;
    // Capped at 1, so a small video is not enlarged. A 640 x 480 frame gives k = 0.25 and a 160 x
    // 120 thumbnail.
    const double k = std::min(1.0, static_cast<double>(kThumbnail) / std::max(frame.width, frame.height));
    auto t = std::make_shared<render::Texture>();
    t->width = std::max(1, static_cast<int>(frame.width * k));
    t->height = std::max(1, static_cast<int>(frame.height * k));
    t->pixels.resize(static_cast<std::size_t>(t->width) * t->height * 4);
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < t->width; ++x) {
            // Takes the one source pixel that lies under each thumbnail pixel, without blending:
            // at k = 0.25, x = 10 reads column 40. The clamp keeps rounding from reaching past the
            // frame's last row or column.
            const int sx = std::min(frame.width - 1, static_cast<int>(x / k)), sy = std::min(frame.height - 1, static_cast<int>(y / k));
            std::copy_n(&frame.pixels[(static_cast<std::size_t>(sy) * frame.width + sx) * 4], 4,
                        &t->pixels[(static_cast<std::size_t>(y) * t->width + x) * 4]);
        }
    return t;
}

std::shared_ptr<render::Texture> imageThumbnail(const fs::path& path) {
    auto image = Gallery::loadImageAtPath(path, kThumbnail);
    return image ? std::make_shared<render::Texture>(std::move(*image)) : nullptr;
}

render::UiImageDraw box(render::UiRect rect, glm::vec4 color) {
    render::UiImageDraw d;
    d.rect = rect;
    d.color = color;
    return d;
}

render::UiTextDraw text(render::UiRect rect, std::string utf8, float size, render::UiTextDraw::HAlign align) {
    render::UiTextDraw t;
    t.rect = rect;
    t.utf8 = std::move(utf8);
    t.fontSize = size;
    t.color = {1, 1, 1, 1};
    t.hAlign = align;
    t.wrap = false;
    return t;
}

}  // namespace

std::shared_ptr<GalleryPicker> GalleryPicker::install(World& world) {
    // The constructor is private, which std::make_shared could not call.
    auto picker = std::shared_ptr<GalleryPicker>(new GalleryPicker(world));
    // The listener holds the picker weakly, so the caller must keep the returned pointer; once it
    // is dropped, the listener does nothing.
    std::weak_ptr<GalleryPicker> weak = picker;
    world.addFrameStartListener([weak] {
        if (auto self = weak.lock()) self->frameStart();
    });
    return picker;
}

void GalleryPicker::open(const GalleryPickRequest& request, Gallery::PickCallback callback, const fs::path& galleryRoot) {
    // The earlier pick's callback hears of its cancelling here, before the new request takes over
    // the fields.
    if (open_) answer(std::nullopt);
    request_ = request;
    callback_ = std::move(callback);
    items_.clear();
    const auto wanted = extensionsFor(request);
    // Errors are not reported: a gallery root that does not exist yields no albums, and the list
    // opens empty with its message.
    std::error_code ec;
    std::vector<fs::path> albums;
    for (auto& entry : fs::directory_iterator(galleryRoot, ec))
        if (entry.is_directory(ec)) albums.push_back(entry.path());
    // Directories are listed in no set order; sorting makes the grid, and the choice of files
    // under the limit, repeatable. The order is by characters, so "10.png" comes before "2.png".
    std::sort(albums.begin(), albums.end());
    for (auto& album : albums) {
        std::vector<fs::path> files;
        // Only files directly inside an album count. The gallery's temporary files end in .tmp and
        // so are left out.
        for (auto& entry : fs::directory_iterator(album, ec))
            if (entry.is_regular_file(ec) && wanted.count(lower(entry.path().extension().string()))) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (auto& file : files) {
            if (items_.size() >= kMostItems) break;
            Item item;
            item.path = file;
            item.label = album.filename().string() + "/" + file.filename().string();
            // May be null; the item stays in the list and can still be picked by its label.
            item.thumbnail = request.kind == "video" ? videoThumbnail(file) : imageThumbnail(file);
            items_.push_back(std::move(item));
        }
    }
    open_ = true;
}

void GalleryPicker::answer(std::optional<std::string> path) {
    open_ = false;
    items_.clear();
    // The list is closed and the callback taken out of its field before the call, so a callback
    // that opens the next pick does not have its new state wiped afterwards.
    auto callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) callback(path);
}

render::UiRect GalleryPicker::itemRect(std::size_t index, int screenWidth, int screenHeight) const {
    // At least one column, which also keeps the divisions below from dividing by zero. On 800 x
    // 600 there are (800 - 16) / 196 = 4 columns, 768 pixels wide, starting at x = 16. Index 5 is
    // row 1, column 1, with its lower left corner at (212, 204).
    const int columns = std::max(1, static_cast<int>((screenWidth - kGap) / (kTileWidth + kGap)));
    const float used = columns * (kTileWidth + kGap) - kGap;
    const float left = (screenWidth - used) / 2;
    const int row = static_cast<int>(index) / columns, column = static_cast<int>(index) % columns;
    const float top = screenHeight - kTitleHeight - kGap - row * (kTileHeight + kGap);
    const glm::vec2 min{left + column * (kTileWidth + kGap), top - kTileHeight};
    return {min, min + glm::vec2(kTileWidth, kTileHeight)};
}

render::UiRect GalleryPicker::cancelRect(int screenWidth, int) const {
    const float w = 200;
    return {{(screenWidth - w) / 2, kGap}, {(screenWidth + w) / 2, kGap + kCancelHeight}};
}

void GalleryPicker::frameStart() {
    // Returns before the input is swallowed, so a closed picker leaves the frame to the view.
    if (!open_) return;
    Input& input = Input::instance();
    // Keys and pointer are read into locals first, because swallowFrame() below takes the frame's
    // input away.
    const bool back = input.keyDown(Key::Back) || input.keyDown(Key::Escape);
    const bool pressed = input.pointerPressedThisFrame();
    const glm::vec2 at = input.pointerPosition();
    // The view under the list gets none of it.
    input.swallowFrame();
    if (back) {
        answer(std::nullopt);
        return;
    }
    if (!pressed) return;
    const int w = Screen::width(), h = Screen::height();
    // Tested before the tiles because a low row can reach into the button: at 800 x 600 row 2
    // spans y 38 to 188 and Cancel 16 to 64.
    if (cancelRect(w, h).contains(at)) {
        answer(std::nullopt);
        return;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (itemRect(i, w, h).contains(at)) {
            // string() makes a copy, which outlives the clearing of items_ inside answer(). The
            // loop must end here, as its items are gone.
            answer(items_[i].path.string());
            return;
        }
    }
}

std::optional<render::CanvasPass> GalleryPicker::overlay(int w, int h) const {
    if (!open_) return std::nullopt;
    using HAlign = render::UiTextDraw::HAlign;
    render::CanvasPass pass;
    pass.space = render::CanvasPass::Space::Screen;
    const glm::vec2 screen(static_cast<float>(w), static_cast<float>(h));
    pass.items.emplace_back(box({{0, 0}, screen}, {0.07f, 0.09f, 0.13f, 0.97f}));
    pass.items.emplace_back(box({{0, screen.y - kTitleHeight}, screen}, {0.16f, 0.36f, 0.66f, 1}));
    pass.items.emplace_back(text({{kGap, screen.y - kTitleHeight}, {screen.x - kGap, screen.y}}, request_.title, 26, HAlign::Left));
    if (items_.empty()) {
        const std::string what = request_.kind == "video" ? "videos" : "pictures";
        pass.items.emplace_back(text({{0, screen.y / 2 - 20}, {screen.x, screen.y / 2 + 20}},
                                     "There are no " + what + " in the gallery", 22, HAlign::Center));
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const render::UiRect tile = itemRect(i, w, h);
        // Later tiles lie in the same row or lower, so drawing can stop. The limit is 48 + 32 =
        // 80: at 800 x 600 the rows' tops are 520, 354, 188 and 22, so three rows are drawn.
        if (tile.max.y < kCancelHeight + 2 * kGap) break;  // below the list's room
        pass.items.emplace_back(box(tile, {0.2f, 0.22f, 0.27f, 1}));
        const render::UiRect label{tile.min, {tile.max.x, tile.min.y + 30}};
        if (const auto& t = items_[i].thumbnail; t && !t->empty()) {
            // The picture at its own aspect in the space above the label.
            const glm::vec2 room{tile.size().x - 12, tile.size().y - 42};
            // The smaller factor fits both sides, and it may exceed 1. The room is 168 x 108, so a
            // 160 x 120 thumbnail gets k = 0.9 and becomes 144 x 108.
            const float k = std::min(room.x / t->width, room.y / t->height);
            const glm::vec2 size{t->width * k, t->height * k};
            const glm::vec2 centre{(tile.min.x + tile.max.x) / 2, (label.max.y + tile.max.y) / 2};
            render::UiImageDraw picture;
            picture.rect = {centre - size / 2.0f, centre + size / 2.0f};
            picture.sprite = t;
            pass.items.emplace_back(picture);
        }
        pass.items.emplace_back(text(label, items_[i].path.filename().string(), 14, HAlign::Center));
    }
    const render::UiRect cancel = cancelRect(w, h);
    // Added after the tiles, so that the button lies over a row that reaches into it.
    pass.items.emplace_back(box(cancel, {0.55f, 0.2f, 0.2f, 1}));
    pass.items.emplace_back(text(cancel, "Cancel", 22, HAlign::Center));
    return pass;
}

}  // namespace zk
