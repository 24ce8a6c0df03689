/*
 * Saves pictures into album folders below one root, answers requests to pick a picture or video,
 * and decodes picture files into textures. Saves and picks return permission()'s value, and short
 * of Granted their callback is not called. A texture save is encoded to bytes and passed to the
 * byte save, which reports the outcome through the callback before it returns. A pick goes to the
 * picker when one is set, and otherwise a preset answer is posted to the main thread. The
 * accessors at the end create their service on first use and keep it in Services.
 */
#include "platform/gallery.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <cstring>
#include <system_error>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zk {

namespace fs = std::filesystem;

std::string_view galleryPermissionName(GalleryPermission permission) {
    switch (permission) {
        case GalleryPermission::Denied: return "Denied";
        case GalleryPermission::Granted: return "Granted";
        case GalleryPermission::ShouldAsk: return "ShouldAsk";
    }
    // Reached only by a value outside the three enumerators, which a cast can produce; it then
    // reads as Denied.
    return "Denied";
}

std::optional<GalleryPermission> galleryPermissionFromName(std::string_view name) {
    if (name == "Denied") return GalleryPermission::Denied;
    if (name == "Granted") return GalleryPermission::Granted;
    if (name == "ShouldAsk") return GalleryPermission::ShouldAsk;
    return std::nullopt;
}

Gallery::Gallery(fs::path root) : root_(std::move(root)) {}

// A value held in permission_ wins over the settings. Settings text that matches no name exactly,
// "granted" for one, counts as Denied.
GalleryPermission Gallery::permission() const {
    if (permission_) return *permission_;
    return galleryPermissionFromName(settings().galleryPermission).value_or(GalleryPermission::Denied);
}

namespace {

constexpr std::string_view kPlaceholder = "{0}";

// The number that a file name carries in the pattern's placeholder, if it matches the pattern.
std::optional<int> numberIn(const std::string& pattern, const std::string& name) {
    const auto at = pattern.find(kPlaceholder);
    if (at == std::string::npos) return std::nullopt;
    const std::string before = pattern.substr(0, at);
    const std::string after = pattern.substr(at + kPlaceholder.size());
    // The strict size test leaves at least one character for the number and keeps prefix and
    // suffix from overlapping. With "shot {0}.png", the name "shot 12.png" has 11 characters
    // against 5 + 4, which leaves "12".
    if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0)
        return std::nullopt;
    const std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must use up all the characters, so "12a" is refused, as are values beyond int and
    // those below 1; "007" passes as 7.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 1) return std::nullopt;
    return n;
}

std::string lowerExtension(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The write callback for stb, which may deliver one picture in many pieces, so each is appended.
// The context must be the std::string that collects them.
void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The texture as the file type that the name's extension asks for.
std::string encode(const render::Texture& texture, const std::string& name, std::string* error) {
    if (texture.empty()) {
        *error = "the image is empty";
        return {};
    }
    const std::string ext = lowerExtension(name);
    if (ext == ".jpg" || ext == ".jpeg") {
        std::string out;
        if (!stbi_write_jpg_to_func(appendBytes, &out, texture.width, texture.height, texture.channels(), texture.pixels.data(), 90))
            *error = "JPEG encoding failed";
        return out;
    }
    // A name with another extension, or none, gets PNG bytes too.
    const auto png = texture.encodePng(error);
    return std::string(png.begin(), png.end());
}

}  // namespace

// Puts n in place of the first placeholder. A pattern without one is used as it is for 1 and gets
// a counter before its extension from 2 on: "photo.png", then "photo (2).png".
std::string Gallery::fillPattern(const std::string& pattern, int n) {
    const auto at = pattern.find(kPlaceholder);
    if (at != std::string::npos)
        return pattern.substr(0, at) + std::to_string(n) + pattern.substr(at + kPlaceholder.size());
    if (n <= 1) return pattern;
    const fs::path p(pattern);
    return p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
}

GalleryPermission Gallery::saveImage(std::string_view encodedBytes, const std::string& album,
                                     const std::string& fileNamePattern, SaveCallback callback) {
    const GalleryPermission answer = permission();
    if (answer != GalleryPermission::Granted) return answer;
    GallerySaveResult result;
    // Each outcome past the permission check leaves through here, so a set callback runs exactly
    // once. The returned value tells of the permission alone; whether the picture was saved is in
    // the result.
    auto finish = [&] {
        if (callback) callback(result);
        return answer;
    };
    if (!files::isPlainFileName(album)) {
        result.error = "\"" + album + "\" is not an album name";
        return finish();
    }
    // The filled-in name is tested because that is the one that ends up on disk.
    if (fileNamePattern.empty() || !files::isPlainFileName(fillPattern(fileNamePattern, 1))) {
        result.error = "\"" + fileNamePattern + "\" is not a file name pattern";
        return finish();
    }
    const fs::path folder = root_ / album;
    if (!files::createFolder(folder, &result.error)) return finish();

    // Numbers so large that counting on from them would overflow are not taken up.
    constexpr int kTries = 100000;
    // Counting goes on from the highest number in the folder and gaps stay unfilled: with 1, 2 and
    // 7 there, next is 8. A pattern without a placeholder matches no file, so it starts at 1 and
    // the loop below finds a free name by trying.
    int next = 1;
    for (const fs::path& file : files::list(folder))
        if (auto n = numberIn(fileNamePattern, file.filename().string()); n && *n < std::numeric_limits<int>::max() - kTries)
            next = std::max(next, *n + 1);

    // The picture is written whole under a temporary name and then linked to its own name,
    // which fails instead of replacing a picture that is there already.
    const fs::path temporary = folder / (".saving-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".tmp");
    if (!files::writeAtomic(temporary, encodedBytes, &result.error)) return finish();
    for (int n = next; n < next + kTries; ++n) {
        const fs::path target = folder / fillPattern(fileNamePattern, n);
        std::error_code ec;
        fs::create_hard_link(temporary, target, ec);
        if (!ec) {
            result.saved = true;
            result.path = target;
            break;
        }
        // A taken name moves the loop on to the next number. Other errors do not depend on the
        // number, so they end it.
        if (ec != std::errc::file_exists) {
            result.error = "cannot write " + target.string() + ": " + ec.message();
            break;
        }
    }
    if (!result.saved && result.error.empty()) result.error = "no free file name in " + folder.string();
    // The hard link is a second name for the same data, so removing the temporary name leaves the
    // saved picture whole. This runs after a failed link as well.
    files::remove(temporary);
    return finish();
}

GalleryPermission Gallery::saveImage(const render::Texture& texture, const std::string& album,
                                     const std::string& fileNamePattern, SaveCallback callback) {
    // Asked before encoding, so that a refused save does not spend time on it; the byte save asks
    // again.
    const GalleryPermission answer = permission();
    if (answer != GalleryPermission::Granted) return answer;
    std::string error;
    const std::string bytes = encode(texture, fileNamePattern, &error);
    if (bytes.empty()) {
        GallerySaveResult result;
        result.error = error.empty() ? "the image could not be encoded" : error;
        if (callback) callback(result);
        return answer;
    }
    return saveImage(std::string_view(bytes), album, fileNamePattern, std::move(callback));
}

GalleryPermission Gallery::pick(std::string kind, const std::optional<std::string>& answer, PickCallback callback,
                                const std::string& title, const std::string& mimeType) {
    // Noted before the permission is known, so refused picks are recorded too.
    picks_.push_back({std::move(kind), title, mimeType});
    const GalleryPermission result = permission();
    if (result != GalleryPermission::Granted) return result;
    if (picker_) {
        picker_(picks_.back(), std::move(callback));
        return result;
    }
    // The closure holds its own callback and answer, as the caller's arguments may be gone by the
    // time it runs.
    if (callback) postToMainThread([callback = std::move(callback), answer] { callback(answer); });
    return result;
}

GalleryPermission Gallery::pickImage(PickCallback callback, const std::string& title, const std::string& mimeType) {
    return pick("image", imageAnswer_, std::move(callback), title, mimeType);
}

GalleryPermission Gallery::pickVideo(PickCallback callback, const std::string& title, const std::string& mimeType) {
    return pick("video", videoAnswer_, std::move(callback), title, mimeType);
}

std::optional<render::Texture> Gallery::loadImageAtPath(const fs::path& path, int maxSize, std::string* error) {
    std::string readError;
    auto bytes = files::readAll(path, &readError);
    if (!bytes) {
        if (error) *error = "cannot read " + path.string() + (readError.empty() ? "" : ": " + readError);
        return std::nullopt;
    }
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (error) *error = path.string() + " is too large";
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    // The closing 4 asks for RGBA whatever the file holds, which is why the sizes below count four
    // bytes per pixel; channels only receives the file's own count.
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                             &w, &h, &channels, 4);
    if (!decoded) {
        if (error) *error = "cannot decode " + path.string() + ": " + stbi_failure_reason();
        return std::nullopt;
    }
    // Frees stb's buffer on each return below, the failed scaling included.
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(decoded, stbi_image_free);
    render::Texture out;
    out.format = render::Texture::Format::RGBA8;
    out.width = w;
    out.height = h;
    if (maxSize > 0 && std::max(w, h) > maxSize) {
        // One factor for both sides keeps the aspect, and the results are rounded and held within
        // 1 to maxSize. 4000 x 3000 at 160 gives k = 0.04 and 160 x 120; 1000 x 3 at 100 would
        // round to a height of 0, which is raised to 1.
        const double k = static_cast<double>(maxSize) / std::max(w, h);
        out.width = std::max(1, static_cast<int>(w * k + 0.5));
        out.height = std::max(1, static_cast<int>(h * k + 0.5));
        out.width = std::min(out.width, maxSize);
        out.height = std::min(out.height, maxSize);
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
        if (!stbir_resize_uint8(decoded, w, h, 0, out.pixels.data(), out.width, out.height, 0, 4)) {
            if (error) *error = "cannot scale " + path.string();
            return std::nullopt;
        }
    } else {
        out.pixels.assign(decoded, decoded + static_cast<std::size_t>(w) * h * 4);
    }
    return out;
}

namespace {
template <class T, class Make>
T& service(Make make) {
    if (T* s = Services::get<T>()) return *s;
    auto made = make();
    // Taken before the pointer is moved away; the move leaves the object where it is, so the
    // reference stays good while Services holds it.
    T& ref = *made;
    Services::set<T>(std::move(made));
    return ref;
}
}  // namespace

Gallery& gallery() {
    // The folder is read when the gallery is made, so a later change to folders() does not move an
    // existing one.
    return service<Gallery>([] { return std::make_shared<Gallery>(folders().gallery); });
}
ShareSheet& shareSheet() {
    return service<ShareSheet>([] { return std::make_shared<ShareSheet>(); });
}
ScreenshotService& screenshotService() {
    return service<ScreenshotService>([] { return std::make_shared<ScreenshotService>(); });
}

}  // namespace zk
