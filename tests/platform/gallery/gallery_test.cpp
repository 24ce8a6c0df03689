// The gallery over a real folder: album files and their numbering, permission answers, picks
// answered by the run, loading pictures with a size limit, the share sheet and the screenshot
// service's image save.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/main_thread.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// A picture whose left half is red and right half blue, so a scaled copy can be checked too.
render::Texture halves(int w, int h) {
    // The whole picture starts red and opaque, so only the right half needs rewriting.
    render::Texture t = render::Texture::filled(w, h, {255, 0, 0, 255});
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            // Four bytes a pixel, row after row: at w = 8, the pixel x = 4, y = 1 starts at byte
            // (8 + 4) * 4 = 48.
            auto* p = &t.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            // Green is already 0 and alpha 255, so swapping red for blue takes two bytes.
            p[0] = 0;
            p[2] = 255;
        }
    return t;
}

// Gives bare file names in the order of files::list. Callers compare whole vectors and so rely on
// name order, where "MyImage (2).png" precedes "MyImage.png" because a space sorts before a dot.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& f : files::list(folder)) out.push_back(f.filename().string());
    return out;
}

// Settings, the main-thread queue and the services are global, so they are put back around the
// tests; the gallery and its folder are new for each one.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setSettings(Settings::defaults());
        MainThreadQueue::instance().clear();
    }
    void TearDown() override {
        setSettings(Settings::defaults());
        MainThreadQueue::instance().clear();
        // Some tests register a Device or a Gallery that works on this test's folder; left in
        // place, later tests would find it.
        Services::clear();
    }

    // Saves raw bytes and returns what the callback got. The callback writes to a local by
    // reference, which holds only because saveImage calls it before returning. The count starts
    // again at zero on each call, so a test can check for exactly one answer.
    GallerySaveResult save(const std::string& album, const std::string& pattern, const std::string& bytes = "png bytes") {
        GallerySaveResult got;
        calls = 0;
        gallery.saveImage(std::string_view(bytes), album, pattern, [&](const GallerySaveResult& r) {
            got = r;
            ++calls;
        });
        return got;
    }

    TempDir dir;
    // Built from dir, so it has to stay declared after it.
    Gallery gallery{dir.path()};
    LogCapture logs;
    int calls = 0;
};

TEST(GalleryPermissionNames, RoundTripAndRefuseOthers) {
    for (auto p : {GalleryPermission::Denied, GalleryPermission::Granted, GalleryPermission::ShouldAsk})
        EXPECT_EQ(galleryPermissionFromName(galleryPermissionName(p)), p);
    // Names are matched by case: "Granted" is a permission name and "granted" is not.
    EXPECT_FALSE(galleryPermissionFromName("granted"));
    EXPECT_FALSE(galleryPermissionFromName(""));
}

// With {0} the number is always filled in. Without it, number 1 leaves the name alone and higher
// numbers go in brackets before the extension, or at the end when there is none: "MyImage" with 3
// gives "MyImage (3)".
TEST(GalleryPattern, FillsThePlaceholderOrNumbersBeforeTheExtension) {
    struct Case {
        const char* pattern;
        int n;
        const char* name;
    } cases[] = {{"Screenshot {0}.png", 1, "Screenshot 1.png"},
                 {"Screenshot {0}.png", 12, "Screenshot 12.png"},
                 {"{0}", 3, "3"},
                 {"MyImage.png", 1, "MyImage.png"},
                 {"MyImage.png", 2, "MyImage (2).png"},
                 {"MyImage", 3, "MyImage (3)"}};
    for (const Case& c : cases) EXPECT_EQ(Gallery::fillPattern(c.pattern, c.n), c.name) << c.pattern << " " << c.n;
}

TEST_F(GalleryTest, SavesIntoTheAlbumFolderAndCallsBackBeforeReturning) {
    const auto r = save("3DAR Zarvik", "Screenshot {0}.png", "first");
    // The queue has not been drained, so this one call was made inside saveImage itself.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(r.saved) << r.error;
    EXPECT_EQ(r.path, dir.path() / "3DAR Zarvik" / "Screenshot 1.png");
    EXPECT_EQ(readFile(r.path), "first");
    EXPECT_EQ(namesIn(dir.path() / "3DAR Zarvik"), (std::vector<std::string>{"Screenshot 1.png"}));
}

TEST_F(GalleryTest, NeverReplacesAnEarlierPicture) {
    const fs::path album = dir.path() / "3DAR Zarvik";
    writeFile(album / "Screenshot 1.png", "one");
    writeFile(album / "Screenshot 7.png", "seven");
    writeFile(album / "Screenshot x.png", "not numbered");
    writeFile(album / "Holiday 40.png", "another pattern");
    writeFile(album / "Screenshot 2147483647.png", "a number too large to count on from");
    // Counting goes on from the highest number this pattern has used, 7, and the gap from 2 to 6
    // is not filled. "x" is no number and "Holiday 40" belongs to another pattern. 2147483647 is
    // the largest 32-bit signed value, so adding one would overflow; it is passed over and its
    // file stays.
    EXPECT_EQ(save("3DAR Zarvik", "Screenshot {0}.png", "new").path, album / "Screenshot 8.png");
    EXPECT_EQ(save("3DAR Zarvik", "Screenshot {0}.png", "newer").path, album / "Screenshot 9.png");
    EXPECT_EQ(readFile(album / "Screenshot 1.png"), "one");
    EXPECT_EQ(readFile(album / "Screenshot 7.png"), "seven");
    EXPECT_EQ(readFile(album / "Screenshot 8.png"), "new");
    EXPECT_EQ(readFile(album / "Screenshot 2147483647.png"), "a number too large to count on from");

    // With no placeholder the first save takes the plain name, and the second turns to the
    // numbered form because that name is taken.
    EXPECT_EQ(save("MyImages", "MyImage.png", "a").path, dir.path() / "MyImages" / "MyImage.png");
    EXPECT_EQ(save("MyImages", "MyImage.png", "b").path, dir.path() / "MyImages" / "MyImage (2).png");
    EXPECT_EQ(readFile(dir.path() / "MyImages" / "MyImage.png"), "a");
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(dir.path() / "MyImages"), (std::vector<std::string>{"MyImage (2).png", "MyImage.png"}));
}

TEST_F(GalleryTest, NamesThatLeaveTheAlbumAreRefused) {
    // An album or file name may not be empty, contain a separator or be "..", as each of these
    // would put the picture somewhere other than directly in an album folder.
    for (auto [album, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"..", "Screenshot {0}.png"}, {"a/b", "Screenshot {0}.png"}, {"", "Screenshot {0}.png"},
             {"Album", "../Screenshot {0}.png"}, {"Album", "sub/{0}.png"}, {"Album", ""}}) {
        const auto r = save(album, pattern);
        // A refusal is still answered, once and with an error text, so a caller waiting on the
        // callback is not left hanging.
        EXPECT_EQ(calls, 1) << album << " " << pattern;
        EXPECT_FALSE(r.saved) << album << " " << pattern;
        EXPECT_FALSE(r.error.empty());
    }
    // Names are checked before anything is created: not even the folder "Album" exists after its
    // bad patterns.
    EXPECT_TRUE(files::list(dir.path()).empty());
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A forced permission wins over the setting in both directions, and without one the setting
// decides. Unless the result is Granted, neither callback runs at all; the caller learns of it
// from the returned permission.
TEST_F(GalleryTest, OnlyAGrantedRequestSavesOrPicks) {
    struct Case {
        std::string setting;
        std::optional<GalleryPermission> forced;
        GalleryPermission answer;
    } cases[] = {{"Granted", std::nullopt, GalleryPermission::Granted},
                 {"Denied", std::nullopt, GalleryPermission::Denied},
                 {"ShouldAsk", std::nullopt, GalleryPermission::ShouldAsk},
                 {"Granted", GalleryPermission::Denied, GalleryPermission::Denied},
                 {"Denied", GalleryPermission::Granted, GalleryPermission::Granted}};
    int index = 0;
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(settings().set("galleryPermission", c.setting, &error)) << error;
        // The gallery is shared by all cases, so passing nullopt also removes the permission an
        // earlier case forced.
        gallery.setPermission(c.forced);
        EXPECT_EQ(gallery.permission(), c.answer);
        int saved = 0, picked = 0;
        // A new album for each case, so a file saved by an earlier granted case cannot pass for
        // this one's.
        const fs::path album = dir.path() / ("Album " + std::to_string(++index));
        EXPECT_EQ(gallery.saveImage(std::string_view("x"), album.filename().string(), "{0}.png",
                                    [&](const GallerySaveResult&) { ++saved; }),
                  c.answer);
        // No image answer is set, so a granted pick comes back as a cancel, and that counts as an
        // answer too.
        EXPECT_EQ(gallery.pickImage([&](const std::optional<std::string>&) { ++picked; }, "t", "image/png"), c.answer);
        // A pick is answered from the queue, so its count would still be 0 before this; the save
        // has already called back.
        MainThreadQueue::instance().drain();
        const bool granted = c.answer == GalleryPermission::Granted;
        EXPECT_EQ(saved, granted ? 1 : 0) << c.setting;
        EXPECT_EQ(picked, granted ? 1 : 0) << c.setting;
        EXPECT_EQ(files::exists(album / "1.png"), granted) << c.setting;
    }
}

TEST_F(GalleryTest, APickIsAnsweredOnALaterFrameWithTheRunsFileOrACancel) {
    std::vector<std::optional<std::string>> answers;
    auto record = [&](const std::optional<std::string>& p) { answers.push_back(p); };
    gallery.setImageAnswer("/pictures/cat.png");
    gallery.pickImage(record, "Select a PNG image", "image/png");
    EXPECT_TRUE(answers.empty());  // the user has not chosen yet
    // Draining the queue plays the part of the later frame on which the choice arrives.
    MainThreadQueue::instance().drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "/pictures/cat.png");

    gallery.pickVideo(record, "Select a video", "video/*");  // no video set: the user cancels
    // Set after the request and so too late for it: the answer is settled when pickVideo is
    // called, and the callback still gets nullopt.
    gallery.setVideoAnswer("/movies/a.mp4");
    MainThreadQueue::instance().drain();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);

    // Every request is recorded in the order made, including the one that ended in a cancel.
    ASSERT_EQ(gallery.pickRequests().size(), 2u);
    EXPECT_EQ(gallery.pickRequests()[0].kind, "image");
    EXPECT_EQ(gallery.pickRequests()[0].title, "Select a PNG image");
    EXPECT_EQ(gallery.pickRequests()[1].mimeType, "video/*");
}

TEST_F(GalleryTest, LoadsAPictureWithItsLargerSideLimited) {
    const fs::path file = dir.path() / "wide.png";
    std::string error;
    ASSERT_TRUE(halves(200, 100).savePng(file, &error)) << error;
    // The larger side is brought down to the limit and the other follows in proportion, rounded:
    // limit 3 turns 200x100 into 3x2, from 1.5. Zero or less means no limit, and a limit above the
    // picture's size does not enlarge it.
    struct Case {
        int maxSize, w, h;
    } cases[] = {{50, 50, 25}, {0, 200, 100}, {-1, 200, 100}, {200, 200, 100}, {1000, 200, 100}, {3, 3, 2}};
    for (const Case& c : cases) {
        auto image = Gallery::loadImageAtPath(file, c.maxSize, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, c.w) << c.maxSize;
        EXPECT_EQ(image->height, c.h) << c.maxSize;
        EXPECT_EQ(image->format, render::Texture::Format::RGBA8);
        // The 3x2 copy is too small for a colour check, as its middle column mixes both halves.
        if (c.w >= 50) {
            // The samples sit at a quarter and three quarters of the width, x = 12 and 37 for a
            // 50-pixel copy, well away from the edge where scaling blends red into blue.
            EXPECT_EQ(image->pixel(c.w / 4, c.h / 2), glm::u8vec4(255, 0, 0, 255)) << c.maxSize;
            EXPECT_EQ(image->pixel(c.w * 3 / 4, c.h / 2), glm::u8vec4(0, 0, 255, 255)) << c.maxSize;
        }
    }
}

TEST_F(GalleryTest, APictureThatCannotBeLoadedGivesAnError) {
    // The file starts with the real PNG signature, so it looks like a picture by its first bytes
    // and has to fail in decoding; the other path fails because there is no file.
    writeFile(dir.path() / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    for (const fs::path& file : {dir.path() / "broken.png", dir.path() / "missing.png"}) {
        std::string error;
        EXPECT_FALSE(Gallery::loadImageAtPath(file, 100, &error)) << file;
        // The message must name the file, since the caller gets no other hint of which picture
        // failed.
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
}

TEST_F(GalleryTest, ATextureIsSavedAsAPngOrAJpegByItsExtension) {
    std::string error;
    GallerySaveResult png, jpeg;
    gallery.saveImage(halves(8, 4), "A", "{0}.png", [&](const GallerySaveResult& r) { png = r; });
    gallery.saveImage(halves(8, 4), "A", "{0}.jpg", [&](const GallerySaveResult& r) { jpeg = r; });
    // Both callbacks have run by now, so the results can be read without draining the queue.
    ASSERT_TRUE(png.saved && jpeg.saved);
    auto back = render::Texture::loadPngFile(png.path, &error);
    ASSERT_TRUE(back) << error;
    // PNG is lossless, so the colours must match exactly: x = 1 is in the red half of the 8
    // columns and x = 6 in the blue one.
    EXPECT_EQ(back->pixel(1, 1), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(back->pixel(6, 2), glm::u8vec4(0, 0, 255, 255));
    // Every JPEG file starts with the bytes FF D8, which shows that the extension chose the format
    // and not just the name.
    EXPECT_EQ(readFile(jpeg.path).substr(0, 2), "\xFF\xD8");
    auto decoded = Gallery::loadImageAtPath(jpeg.path, 0, &error);
    ASSERT_TRUE(decoded) << error;
    // Only the size is compared, because JPEG does not keep exact colours.
    EXPECT_EQ(decoded->width, 8);
}

// Slashes stay as separators, while a space, %, # and ? are escaped, since the last three have a
// meaning of their own in a URL. Dot segments are resolved first: /a/./x/../b.png becomes
// /a/b.png.
TEST(ShareSheetUrl, EscapesEverythingButPlainPathCharacters) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {{"/tmp/cache/shared img.png", "file:///tmp/cache/shared%20img.png"},
                 {"/a/b%c#d?e.png", "file:///a/b%25c%23d%3Fe.png"},
                 {"/a/./x/../b.png", "file:///a/b.png"}};
    for (const Case& c : cases) EXPECT_EQ(ShareSheet::fileUrl(c.path), c.url);
}

TEST_F(GalleryTest, ShareRecordsTheRequestAndOpensEachFileThatExists) {
    auto device = Device::headless();
    // The share sheet is given no device, so the one registered here is where its log entries end
    // up.
    Services::set<Device>(device);
    ShareSheet sheet;
    const fs::path file = dir.path() / "shared img.png";
    writeFile(file, "png");
    sheet.share({file.string(), (dir.path() / "gone.png").string()});
    ASSERT_EQ(sheet.requests().size(), 1u);
    // The request keeps both paths as asked; only the file that exists is logged as shared and
    // opened, and the missing one is named in the log.
    EXPECT_EQ(sheet.requests()[0].files.size(), 2u);
    EXPECT_EQ(device->log().values("share"), (std::vector<std::string>{file.string()}));
    EXPECT_EQ(device->log().values("open_url"), (std::vector<std::string>{ShareSheet::fileUrl(file)}));
    EXPECT_TRUE(logs.contains("gone.png"));

    sheet.share({""});
    // A share with only an empty path still counts as a request, but opens nothing: open_url stays
    // at the one entry from before.
    EXPECT_EQ(sheet.requests().size(), 2u);
    EXPECT_EQ(device->log().count("open_url"), 1u);
    EXPECT_TRUE(logs.contains("Share: nothing to share"));
}

TEST_F(GalleryTest, TheScreenshotServiceSavesAnImageAndTellsItsListeners) {
    // The service is not handed a gallery, so it has to be registered before the first save. No
    // permission is forced on it, so the default settings give the Granted seen below.
    Services::set<Gallery>(std::make_shared<Gallery>(dir.path()));
    ScreenshotService service;
    std::vector<std::string> saved;
    const auto id = service.imageSaved.subscribe([&](const std::string& p) { saved.push_back(p); });
    EXPECT_EQ(service.saveImage(halves(4, 2), "MyImage", "MyImages", "png"), GalleryPermission::Granted);
    EXPECT_EQ(service.saveImage(halves(4, 2), "MyImage", "MyImages", "png"), GalleryPermission::Granted);
    // Listeners get the full path of the file really written, with the number added for the second
    // save.
    EXPECT_EQ(saved, (std::vector<std::string>{(dir.path() / "MyImages" / "MyImage.png").string(),
                                               (dir.path() / "MyImages" / "MyImage (2).png").string()}));

    service.saveImage(halves(4, 2), "MyImage", "MyImages", "gif");
    // An unknown type raises no event, so the count stays at 2.
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_TRUE(logs.contains("unknown file type \"gif\""));

    service.imageSaved.unsubscribe(id);
    service.saveImage(halves(4, 2), "MyImage", "MyImages", "png");
    EXPECT_EQ(saved.size(), 2u);
    // Two files from the first saves and one from the save after unsubscribing: without a listener
    // the picture is still written, and the gif request left no file.
    EXPECT_EQ(files::list(dir.path() / "MyImages").size(), 3u);
}

TEST(MediaEventTest, AListenerRemovedDuringARaiseIsNotCalled) {
    MediaEvent<int> event;
    std::vector<std::string> calls;
    // Captured by reference because the second listener's id is known only after the first has
    // subscribed.
    std::size_t second = 0;
    event.subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        // The second listener goes while raise(1) is still under way and must be skipped in that
        // same round. In raise(2) the id is already gone, and removing it again must not disturb
        // the remaining listener.
        event.unsubscribe(second);
    });
    second = event.subscribe([&](int v) { calls.push_back("second " + std::to_string(v)); });
    event.raise(1);
    event.raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2"}));
    EXPECT_EQ(event.listenerCount(), 1u);
}

}  // namespace
}  // namespace zk::test
