#pragma once
// The device gallery and what goes with it: albums of pictures (one folder per album under
// the gallery folder), picking an image or a video, loading a picked image, the share sheet
// and the screenshot service with its events. Every gallery request answers with the run's
// permission result; only a granted request does anything.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/texture.h"

namespace zk {

enum class GalleryPermission { Denied = 0, Granted = 1, ShouldAsk = 2 };
// "Denied", "Granted", "ShouldAsk".
std::string_view galleryPermissionName(GalleryPermission permission);
std::optional<GalleryPermission> galleryPermissionFromName(std::string_view name);

// Listeners of one kind of notice. A listener may unsubscribe itself (or others) while the
// notice is being raised; the ones removed are not called any more.
template <class... Args>
class MediaEvent {
public:
    using Listener = std::function<void(Args...)>;
    std::size_t subscribe(Listener listener) {
        listeners_[next_] = std::make_shared<Listener>(std::move(listener));
        return next_++;
    }
    void unsubscribe(std::size_t id) { listeners_.erase(id); }
    std::size_t listenerCount() const { return listeners_.size(); }
    void raise(Args... args) {
        std::vector<std::pair<std::size_t, std::shared_ptr<Listener>>> now(listeners_.begin(), listeners_.end());
        for (auto& [id, listener] : now)
            if (listeners_.count(id)) (*listener)(args...);
    }

private:
    std::map<std::size_t, std::shared_ptr<Listener>> listeners_;
    std::size_t next_ = 1;
};

// How a save to the gallery ended: the file written, or why none was.
struct GallerySaveResult {
    bool saved = false;
    std::filesystem::path path;
    std::string error;
};

// One pick the application asked for.
struct GalleryPickRequest {
    std::string kind;  // "image" or "video"
    std::string title;
    std::string mimeType;
};

class Gallery {
public:
    using SaveCallback = std::function<void(const GallerySaveResult&)>;
    // The picked file's path, or nothing when the user cancelled.
    using PickCallback = std::function<void(const std::optional<std::string>&)>;

    // Albums are folders directly under root.
    explicit Gallery(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The answer every request gets: the one set here, else the setting galleryPermission
    // (an unknown word there reads as Denied).
    GalleryPermission permission() const;
    void setPermission(std::optional<GalleryPermission> permission) { permission_ = permission; }

    // Saves encoded image bytes into the album under the name pattern. A "{0}" in the pattern is
    // filled with one more than the highest number that the album's pictures of that pattern
    // already carry (1 for the first); a pattern without it gets " (2)", " (3)" ... before its
    // extension when its name is taken. No existing picture is ever replaced. Album and file
    // names must be plain names (no folders). When granted, the callback is called before this
    // returns, with the written file or the error; otherwise it is not called.
    GalleryPermission saveImage(std::string_view encodedBytes, const std::string& album,
                                const std::string& fileNamePattern, SaveCallback callback);
    // The same for a texture: a pattern ending in ".jpg" or ".jpeg" gives a JPEG, any other a PNG.
    GalleryPermission saveImage(const render::Texture& texture, const std::string& album,
                                const std::string& fileNamePattern, SaveCallback callback);

    // Lets the user pick one file. The answer is the file set for the run (setImageAnswer /
    // setVideoAnswer; none set is a cancel) and arrives through the callback at the start of a
    // later frame, as a user's choice would. Denied or ShouldAsk requests get no answer.
    GalleryPermission pickImage(PickCallback callback, const std::string& title, const std::string& mimeType);
    GalleryPermission pickVideo(PickCallback callback, const std::string& title, const std::string& mimeType);
    void setImageAnswer(std::optional<std::string> path) { imageAnswer_ = std::move(path); }
    // Who answers a granted pick instead of the set answers: the interactive host's picker,
    // which lets the user choose. It must call the callback once, on the frame loop.
    using Picker = std::function<void(const GalleryPickRequest& request, PickCallback callback)>;
    void setPicker(Picker picker) { picker_ = std::move(picker); }
    void setVideoAnswer(std::optional<std::string> path) { videoAnswer_ = std::move(path); }
    const std::vector<GalleryPickRequest>& pickRequests() const { return picks_; }

    // Decodes a picture file (PNG, JPEG, BMP, GIF, TGA ...) into RGBA8, scaled down so that its
    // larger side is at most maxSize pixels (maxSize <= 0: no limit). Nothing, with *error, when
    // the file cannot be read or decoded.
    static std::optional<render::Texture> loadImageAtPath(const std::filesystem::path& path, int maxSize,
                                                          std::string* error = nullptr);

    // The picture file that a filled name pattern gives for number n ("Screenshot {0}.png", 3 ->
    // "Screenshot 3.png"); a pattern without "{0}" gives itself for n = 1 and "name (n).ext" after.
    static std::string fillPattern(const std::string& pattern, int n);

private:
    GalleryPermission pick(std::string kind, const std::optional<std::string>& answer, PickCallback callback,
                           const std::string& title, const std::string& mimeType);
    std::filesystem::path root_;
    std::optional<GalleryPermission> permission_;
    std::optional<std::string> imageAnswer_;
    std::optional<std::string> videoAnswer_;
    std::vector<GalleryPickRequest> picks_;
    Picker picker_;
};

// One share the application asked for.
struct ShareRequest {
    std::vector<std::string> files;
    std::string mimeType;
};

// The device's share sheet. Each request is recorded here and in the DeviceLog ("share", one
// event per file); every file that exists is handed to the Device's opener as a file:// URL
// (the desktop opener in the interactive host, a record elsewhere).
class ShareSheet {
public:
    void share(const std::vector<std::string>& files, const std::string& mimeType = "");
    const std::vector<ShareRequest>& requests() const { return requests_; }

    // "file://" and the absolute path with every byte outside the unreserved set and "/" escaped.
    static std::string fileUrl(const std::filesystem::path& path);

private:
    std::vector<ShareRequest> requests_;
};

// Saves pictures into the gallery and tells its listeners: screenshot taken (the captured
// texture), screenshot saved and image saved (the written file's path).
class ScreenshotService {
public:
    MediaEvent<std::shared_ptr<const render::Texture>> screenshotTaken;
    MediaEvent<const std::string&> screenshotSaved;
    MediaEvent<const std::string&> imageSaved;

    // Captures the current screen, raises screenshotTaken, saves it in the album under the name
    // pattern and raises screenshotSaved. Logs an error and raises nothing when there is no screen.
    GalleryPermission takeScreenshot(const std::string& album, const std::string& fileNamePattern);
    // Saves the texture as fileName + "." + fileType ("png", "jpg" or "jpeg") in the album and
    // raises imageSaved with the path; a failure is logged as an error and raises nothing.
    GalleryPermission saveImage(const render::Texture& texture, const std::string& fileName, const std::string& album,
                                const std::string& fileType);
};

// The media services of this process: the ones put in Services, else, on first use, ones over
// the gallery folder of folders() (kept in Services until it is cleared).
Gallery& gallery();
ShareSheet& shareSheet();
ScreenshotService& screenshotService();

}  // namespace zk
