// The desktop's gallery picker over a real gallery folder, drawn offscreen: what it lists and
// shows, and how a click, the Cancel button or the back key answer the pick.

#include <gtest/gtest.h>

#include <optional>

#include "platform/gallery.h"
#include "platform/gallery/gallery_picker.h"
#include "platform/input.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/video/media_encoder.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Puts a real Gallery in front of the picker, so a pick asked of the gallery opens the list,
// world->step() hands it the frame's input, and the answer comes back through the callback the
// test passed in.
class GalleryPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Input::instance().reset();
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>());
        // Fed events show only after beginFrame(), so each world step has to start with it or the
        // picker would never see a press.
        world->addFrameStartListener([] { Input::instance().beginFrame(); });
        picker = GalleryPicker::install(*world);
        screen = std::make_shared<RenderService>(RenderService::Target::Offscreen, 640, 400);
        screen->attach(*world);
        // The overlay holds its own shared reference to the picker, so drawing does not depend on
        // the fixture's member still being set.
        screen->addOverlay([p = picker](int w, int h) { return p->overlay(w, h); });
        gallery = std::make_unique<Gallery>(dir.path());
        gallery->setPermission(GalleryPermission::Granted);
        // The handler captures the fixture and reads dir when a pick is made, so the gallery must
        // not outlive either.
        gallery->setPicker([this](const GalleryPickRequest& r, Gallery::PickCallback cb) { picker->open(r, std::move(cb), dir.path()); });

        // A red picture and a blue one in two albums, a clip whose frames are green, and files the picker leaves out.
        fs::create_directories(dir / "3DAR Zarvik");
        ASSERT_TRUE(render::Texture::filled(64, 32, {255, 0, 0, 255}).savePng(dir / "3DAR Zarvik" / "Screenshot 1.png", nullptr));
        // A pattern without a placeholder keeps its name on the first save, which gives the label
        // Holiday/beach.jpg expected below.
        gallery->saveImage(render::Texture::filled(40, 40, {0, 0, 255, 255}), "Holiday", "beach.jpg", nullptr);
        fs::create_directories(dir / "Clips");
        std::string error;
        auto encoder = media::MediaEncoder::create(dir / "Clips" / "lesson.mp4", {.width = 96, .height = 64, .frameRate = 10}, &error);
        ASSERT_TRUE(encoder) << error;
        // Three bytes a pixel, all zero to begin with; the loop then sets the middle byte of each
        // triple, so every frame is plain (0, 220, 0).
        std::vector<std::uint8_t> green(96 * 64 * 3);
        for (std::size_t i = 0; i < green.size(); i += 3) green[i + 1] = 220;
        for (int f = 0; f < 5; ++f) ASSERT_TRUE(encoder->write(green.data(), &error)) << error;
        ASSERT_TRUE(encoder->finish(&error)) << error;
        writeFile(dir / "Clips" / "notes.txt", "not a picture");
    }
    // The input and the main-thread queue are shared by the whole process, so a held pointer or a
    // waiting task would leak into the next test. The world goes first, so that anything queued
    // while it is destroyed is cleared too.
    void TearDown() override {
        world.reset();
        MainThreadQueue::instance().clear();
        Input::instance().reset();
    }

    // Asks for a fresh frame and reads one pixel of it. Screen points and image rows count from
    // opposite ends, hence the flip: in a 400-pixel-high image, y = 10 reads row 389. Without an
    // image the test is marked failed and a default colour comes back.
    glm::u8vec4 screenAt(glm::vec2 p) {
        screen->requestFrame();
        auto image = screen->readScreen();
        EXPECT_TRUE(image);
        if (!image) return {};
        return image->pixel(static_cast<int>(p.x), image->height - 1 - static_cast<int>(p.y));
    }
    glm::vec2 centreOf(render::UiRect r) { return (r.min + r.max) / 2.0f; }
    // The press and the release each get a step of their own. The second step also leaves no
    // pointer held for whatever the test does next.
    void click(glm::vec2 p) {
        Input::instance().pointerDown(p);
        world->step();
        Input::instance().pointerUp();
        world->step();
    }

    // Declared first and so destroyed last, after the gallery and the picker that work on this
    // folder; registry likewise outlives the world built on it.
    TempDir dir;
    TypeRegistry registry;
    std::unique_ptr<World> world;
    std::shared_ptr<GalleryPicker> picker;
    std::shared_ptr<RenderService> screen;
    std::unique_ptr<Gallery> gallery;
};

TEST_F(GalleryPickerTest, ListsTheAlbumsPicturesAsThumbnailsAndAClickPicksOne) {
    // The outer optional tells whether the callback ran and the inner one what it brought, so a
    // cancel (set, but holding nothing) differs from no answer yet.
    std::optional<std::optional<std::string>> answer;
    gallery->pickImage([&](const std::optional<std::string>& p) { answer = p; }, "Select a picture", "image/*");
    world->step();
    ASSERT_TRUE(picker->isOpen());
    ASSERT_EQ(picker->items().size(), 2u);
    EXPECT_EQ(picker->items()[0].label, "3DAR Zarvik/Screenshot 1.png");
    EXPECT_EQ(picker->items()[1].label, "Holiday/beach.jpg");
    // The thumbnails are the pictures themselves, drawn over the view.
    const glm::vec2 first = centreOf(picker->itemRect(0, 640, 400)) + glm::vec2(0, 10);
    const glm::vec2 second = centreOf(picker->itemRect(1, 640, 400)) + glm::vec2(0, 10);
    const auto redSeen = screenAt(first), blueSeen = screenAt(second);
    // The bounds are loose because the blue picture was stored as a JPEG, which is lossy, and need
    // not come back as exactly (0, 0, 255).
    EXPECT_GT(redSeen.r, 200);
    EXPECT_LT(redSeen.b, 60);
    EXPECT_GT(blueSeen.b, 200);
    EXPECT_LT(blueSeen.r, 60);

    // A click on the second picks it; the frame's input goes no further.
    Input::instance().pointerDown(second);
    world->step();
    EXPECT_FALSE(Input::instance().pointerPressedThisFrame());
    // The answer is there after the step that saw the press; the release is fed only later.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (dir / "Holiday" / "beach.jpg").string());
    EXPECT_FALSE(picker->isOpen());
    Input::instance().pointerUp();
    world->step();
    EXPECT_NE(screenAt(second).b, blueSeen.b) << "the list is gone from the screen";
}

TEST_F(GalleryPickerTest, OnlyWhatTheRequestAsksForIsListed) {
    struct Case { bool video; std::string mime; std::vector<std::string> labels; };
    for (const Case& c : std::vector<Case>{{false, "image/png", {"3DAR Zarvik/Screenshot 1.png"}},
                                           {false, "image/jpeg", {"Holiday/beach.jpg"}},
                                           {true, "video/*", {"Clips/lesson.mp4"}}}) {
        // The answers do not matter here, only the list. Each request is made while the one before
        // is still open and must replace its items, and items() is read without a step because the
        // list is filled by the time the pick call returns.
        auto done = [](const std::optional<std::string>&) {};
        if (c.video) gallery->pickVideo(done, "Select a video", c.mime);
        else gallery->pickImage(done, "Select", c.mime);
        std::vector<std::string> labels;
        for (auto& item : picker->items()) labels.push_back(item.label);
        EXPECT_EQ(labels, c.labels) << c.mime;
    }
    // The clip's thumbnail is its first frame.
    ASSERT_TRUE(picker->items()[0].thumbnail);
    // The frames were written as (0, 220, 0), but video encoding is lossy, so the colour is
    // checked by bounds. This reads the list left open by the last case, the video one.
    const auto green = picker->items()[0].thumbnail->pixel(10, 10);
    EXPECT_GT(green.g, 180);
    EXPECT_LT(green.r, 60);
}

TEST_F(GalleryPickerTest, CancelAndTheBackKeyAnswerWithNothing) {
    // The first round clicks Cancel and the second presses the back key; both must run the
    // callback with an empty path, not leave it uncalled.
    for (int way = 0; way < 2; ++way) {
        std::optional<std::optional<std::string>> answer;
        gallery->pickVideo([&](const std::optional<std::string>& p) { answer = p; }, "Select a video", "video/*");
        world->step();
        ASSERT_TRUE(picker->isOpen());
        if (way == 0) {
            click(centreOf(picker->cancelRect(640, 400)));
        } else {
            Input::instance().keyPress(Key::Back);
            world->step();
            EXPECT_FALSE(Input::instance().keyDown(Key::Back)) << "the back key does not reach the scene";
        }
        ASSERT_TRUE(answer.has_value()) << way;
        EXPECT_FALSE(answer->has_value()) << way;
        EXPECT_FALSE(picker->isOpen());
    }
}

TEST_F(GalleryPickerTest, AnEmptyGallerySaysSoAndStillCancels) {
    TempDir empty;
    std::optional<std::optional<std::string>> answer;
    // Opened directly, since the handler set on the gallery always passes the fixture's folder,
    // which has files in it.
    picker->open({"video", "Select a video", "video/*"}, [&](const std::optional<std::string>& p) { answer = p; }, empty.path());
    EXPECT_TRUE(picker->items().empty());
    auto pass = picker->overlay(640, 400);
    ASSERT_TRUE(pass);
    bool said = false;
    // The overlay mixes several kinds of draw items; get_if gives null for those that are not
    // text, so they are passed over.
    for (auto& item : pass->items)
        if (auto* t = std::get_if<render::UiTextDraw>(&item)) said = said || t->utf8 == "There are no videos in the gallery";
    EXPECT_TRUE(said);
    // Cancel has to keep its place and work with no items, or an empty gallery could not be left
    // by a click.
    click(centreOf(picker->cancelRect(640, 400)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
}  // namespace zk::test
