// ScreenshotCode in a running application with the offscreen screen: captures of what the
// renderer drew (with and without the interface), the gallery album and the share copy, the
// preview's time, refused saves, the screenshot service's events, and picking an image or a
// video from the gallery.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cli/application.h"
#include "media/screenshot_code.h"
#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/graphics.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "platform/video.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// The colour of the Hud strip alone. The camera's background has no red, so finding this colour in
// a picture means the interface was captured.
constexpr glm::u8vec4 kMagenta{255, 0, 255, 255};

// Looks for one pixel within 8 steps of the colour in red, green and blue; alpha is ignored. An
// image without pixels gives false.
bool hasColor(const render::Texture& image, glm::u8vec4 c) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto p = image.pixel(x, y);
            if (std::abs(p.r - c.r) <= 8 && std::abs(p.g - c.g) <= 8 && std::abs(p.b - c.b) <= 8) return true;
        }
    return false;
}

class ScreenshotCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        // The gallery and the cache lie under this test's temporary folder, where album() and
        // shareCopy() look for the files.
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        Services::get<RenderService>()->setSize(64, 48);
        // The list of movie requests is kept outside the application built here, so an earlier
        // test's requests would still be counted.
        clearFullScreenMovieRequests();
        scene = &world().createScene("Screenshot");

        SceneObject& cam = world().createObject("ARCamera", scene);
        cam.tag = "MainCamera";
        cam.transform().localPosition = {1, 2, 3};
        // A quarter turn about Y makes the camera look along +X, which the test of the picked
        // image relies on.
        cam.transform().setLocalEulerAngles({0, 90, 0});
        auto* camera = cam.addComponent<Camera>();
        camera->clearFlags = Camera::ClearFlags::SolidColor;
        camera->backgroundColor = {0.0f, 0.2f, 0.4f, 1.0f};

        SceneObject& canvas = world().createObject("Canvas", scene);
        canvas.addComponent<Canvas>();
        SceneObject& hud = child(canvas, "Hud");
        auto* hudRect = hud.addComponent<RectTransform>();
        // Anchored across the whole width at the bottom, 12 high, so it stays clear of the preview
        // frame at the top.
        hudRect->anchorMin = {0, 0};
        hudRect->anchorMax = {1, 0};
        hudRect->pivot = {0.5f, 0};
        hudRect->sizeDelta = {0, 12};
        hudGroup = hud.addComponent<CanvasGroup>();
        hud.addComponent<Image>()->color = {1, 0, 1, 1};
        SceneObject& polaroid = child(canvas, "Polaroid");
        auto* polaroidRect = polaroid.addComponent<RectTransform>();
        // Hung from the top centre: 24 wide on a screen of 64, it spans x = 20 to 44 and the top
        // 20 rows.
        polaroidRect->anchorMin = polaroidRect->anchorMax = polaroidRect->pivot = {0.5f, 1.0f};
        polaroidRect->sizeDelta = {24, 20};
        polaroidGroup = polaroid.addComponent<CanvasGroup>();
        preview = child(polaroid, "Preview").addComponent<Image>();
        console = child(polaroid, "Console").addComponent<Text>();

        SceneObject& holder = world().createObject("Screenshotter", scene);
        code = holder.addComponent<ScreenshotCode>();
        code->hideGUI = true;
        // Only the Hud is listed as interface to hide; the preview frame is handed over separately
        // as polaroidCG.
        code->uis = {hudGroup};
        code->polaroidCG = polaroidGroup;
        code->screenshot = preview;
        code->console = console;
        world().step();
    }
    // The application goes first, while the temporary folder and the log capture it uses still
    // exist.
    void TearDown() override { app.reset(); }

    World& world() { return app->world(); }
    SceneObject& child(SceneObject& parent, const std::string& name) {
        SceneObject& o = world().createObject(name, scene);
        o.setParent(&parent, false);
        return o;
    }
    // The screen can be drawn here (a GL context can be made).
    bool canDraw() {
        std::string error;
        return Services::get<RenderService>()->readScreen(&error).has_value();
    }
    // Presses capture and runs the two frames that read and then save the screen.
    void capture() {
        code->OnSaveScreenshotPress();
        world().step();
        world().step();
    }
    // Steps until the world's own clock has passed the given time, so it may overshoot by up to a
    // frame. Tests of a duration therefore leave a margin on both sides of it.
    void runSeconds(double s) {
        const double end = world().time().time + s;
        while (world().time().time < end) world().step();
    }
    // A file that cannot be read marks the test as failed but does not stop it; the caller goes on
    // with an empty texture.
    render::Texture png(const fs::path& file) {
        std::string error;
        auto t = render::Texture::loadPngFile(file, &error);
        EXPECT_TRUE(t) << file << ": " << error;
        return t ? *t : render::Texture{};
    }
    fs::path album() const { return dir.path() / "gallery" / "3DAR Zarvik"; }
    fs::path shareCopy() const { return dir.path() / "cache" / "shared img.png"; }

    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    // These point into the scene and own nothing: they are valid until TearDown, or until a test
    // destroys the object.
    Scene* scene = nullptr;
    CanvasGroup* hudGroup = nullptr;
    CanvasGroup* polaroidGroup = nullptr;
    Image* preview = nullptr;
    Text* console = nullptr;
    ScreenshotCode* code = nullptr;
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body; in
// a helper it would leave only the helper.
#define REQUIRE_SCREEN() \
    if (!canDraw()) GTEST_SKIP() << "no GL context can be made here"

TEST_F(ScreenshotCodeTest, ThePreviewFrameStartsHidden) { EXPECT_FLOAT_EQ(polaroidGroup->alpha, 0.0f); }

TEST_F(ScreenshotCodeTest, TwoCapturesInARow) {
    REQUIRE_SCREEN();
    capture();
    // A weak pointer watches the picture without keeping it alive.
    std::weak_ptr<render::Texture> first = code->ss;
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(code->currentTex, code->ss);
    EXPECT_EQ(code->filePath, shareCopy().string());
    EXPECT_FALSE(hasColor(png(shareCopy()), kMagenta));

    code->hideGUI = false;
    code->OnSaveScreenshotPress();
    // The second capture lets go of the first one as it starts.
    code->currentTex.reset();
    // The press let go of ss and the line above of currentTex, so no owner of the first picture
    // may be left.
    EXPECT_TRUE(first.expired());
    world().step();
    world().step();

    const auto names = files::list(album());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].filename(), "Screenshot 1.png");
    EXPECT_EQ(names[1].filename(), "Screenshot 2.png");
    EXPECT_FALSE(hasColor(png(names[0]), kMagenta));
    EXPECT_TRUE(hasColor(png(names[1]), kMagenta));
    // Each save names the gallery file it wrote.
    EXPECT_TRUE(logs.contains("\nScreenshot finished saving to " + names[0].string()));
    EXPECT_TRUE(logs.contains("\nScreenshot finished saving to " + names[1].string()));
    // Gallery files are numbered, but the share copy has one fixed name: the second capture, taken
    // with the interface showing, has replaced the first.
    const render::Texture copy = png(shareCopy());
    EXPECT_TRUE(hasColor(copy, kMagenta));
    EXPECT_EQ(copy.width, 64);
    EXPECT_EQ(copy.height, 48);
    // In a PNG the 8-byte signature, the chunk's length and type (4 each), width and height (4
    // each) and the bit depth come first, so byte 25 is the colour type; 2 means RGB without
    // alpha.
    EXPECT_EQ(readFile(shareCopy())[25], '\x02');  // a 24-bit RGB PNG
    EXPECT_EQ(logs.count("Permission result: Granted"), 2u);
}

TEST_F(ScreenshotCodeTest, TheInterfaceIsHiddenOnlyUntilTheSaveAndThePreviewShowsTheCapture) {
    REQUIRE_SCREEN();
    code->OnSaveScreenshotPress();
    // Hidden by the press itself, before any frame runs, so the frame that is read is already
    // drawn without it.
    EXPECT_FLOAT_EQ(hudGroup->alpha, 0.0f);
    world().step();
    // After the first of the two frames the screen has been read but not saved, and the interface
    // is still hidden.
    EXPECT_FLOAT_EQ(hudGroup->alpha, 0.0f);
    world().step();
    EXPECT_FLOAT_EQ(hudGroup->alpha, 1.0f);
    EXPECT_FLOAT_EQ(polaroidGroup->alpha, 1.0f);
    EXPECT_EQ(console->text, "\nSaved photo to your library.");
    ASSERT_TRUE(preview->sprite);
    EXPECT_EQ(preview->sprite->width, 64);
    // A white tint leaves the picture's own colours unchanged.
    EXPECT_EQ(preview->color, glm::vec4(1.0f));
    // The preview holds the captured pixels themselves, not a PNG to decode again, and
    // they are the pixels of the saved file.
    ASSERT_TRUE(preview->sprite->pixels);
    EXPECT_TRUE(preview->sprite->bytes.empty());
    const render::Texture saved = png(shareCopy());
    const render::Texture& shown = *preview->sprite->pixels;
    // The sizes are asserted first, because the loop below reads both pictures at the same
    // coordinates.
    ASSERT_EQ(shown.width, saved.width);
    ASSERT_EQ(shown.height, 48);
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) ASSERT_EQ(shown.pixel(x, y), saved.pixel(x, y)) << x << "," << y;
    // On the screen the preview frame (top centre) shows the capture, whose colour is the
    // camera's background, not the plain white of an image without a picture.
    std::string error;
    auto screen = Services::get<RenderService>()->readScreen(&error);
    ASSERT_TRUE(screen) << error;
    // The corner pixel lies outside both the Hud strip and the preview frame, so it shows plain
    // background.
    const glm::u8vec4 background = saved.pixel(2, 2);
    // x = 32 is the middle of the frame and row 8 lies within its 20 rows.
    const glm::u8vec4 inFrame = screen->pixel(32, 8);
    EXPECT_NEAR(inFrame.r, background.r, 8);
    EXPECT_NEAR(inFrame.g, background.g, 8);
    EXPECT_NEAR(inFrame.b, background.b, 8);
    EXPECT_NE(inFrame, glm::u8vec4(255, 255, 255, 255));
}

TEST_F(ScreenshotCodeTest, ASecondSaveWhileThePreviewShowsRestartsItsThreeSeconds) {
    REQUIRE_SCREEN();
    capture();
    runSeconds(2.0);
    EXPECT_FLOAT_EQ(polaroidGroup->alpha, 1.0f);
    capture();
    // About 4.5 seconds after the first capture but 2.5 after the second: a preview still timed
    // from the first would be gone by now.
    runSeconds(2.5);
    EXPECT_FLOAT_EQ(polaroidGroup->alpha, 1.0f);
    // That makes 3.1 seconds since the second capture, just past its three.
    runSeconds(0.6);
    EXPECT_FLOAT_EQ(polaroidGroup->alpha, 0.0f);
    EXPECT_EQ(console->text, "");
}

TEST_F(ScreenshotCodeTest, ARefusedGallerySaveStillBringsTheInterfaceBack) {
    REQUIRE_SCREEN();
    for (auto refusal : {GalleryPermission::Denied, GalleryPermission::ShouldAsk}) {
        gallery().setPermission(refusal);
        capture();
        EXPECT_TRUE(logs.contains("Permission result: " + std::string(galleryPermissionName(refusal))));
        EXPECT_FLOAT_EQ(hudGroup->alpha, 1.0f);
        // The preview appears only for a photo that reached the gallery, so here it stays hidden
        // although the screen was read and the share copy written.
        EXPECT_FLOAT_EQ(polaroidGroup->alpha, 0.0f);
        EXPECT_FALSE(logs.contains("Screenshot finished saving to"));
        EXPECT_TRUE(files::list(album()).empty());
        EXPECT_TRUE(files::exists(shareCopy()));  // kept for sharing all the same
    }
}

TEST_F(ScreenshotCodeTest, TheScreenshotServicesEventsReachItWhileEnabled) {
    REQUIRE_SCREEN();
    ScreenshotService& service = screenshotService();
    EXPECT_EQ(service.screenshotTaken.listenerCount(), 1u);
    service.takeScreenshot("Service", "Shot {0}.png");
    // The first shot puts 1 in place of {0}. No frame is run in between: the file is there when
    // the call returns.
    const fs::path saved = dir.path() / "gallery" / "Service" / "Shot 1.png";
    EXPECT_TRUE(files::exists(saved));
    EXPECT_TRUE(logs.contains("\nScreenshot finished saving to " + saved.string()));
    ASSERT_TRUE(preview->sprite);
    EXPECT_FLOAT_EQ(polaroidGroup->alpha, 1.0f);

    code->setEnabled(false);
    // A disabled behaviour must leave all three events, or the service would go on calling it.
    EXPECT_EQ(service.screenshotTaken.listenerCount(), 0u);
    EXPECT_EQ(service.screenshotSaved.listenerCount(), 0u);
    EXPECT_EQ(service.imageSaved.listenerCount(), 0u);
}

TEST_F(ScreenshotCodeTest, ShareBeforeAnyCaptureSharesNothing) {
    code->ShareScreenShot();
    EXPECT_TRUE(shareSheet().requests().empty());
    EXPECT_TRUE(logs.contains("There is no screenshot to share yet"));
}

TEST_F(ScreenshotCodeTest, SaveImagePressSavesTheSceneImageThroughTheService) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = "wide.png";
    const auto bytes = render::Texture::filled(4, 2, {0, 255, 0, 255}).encodePng(nullptr);
    // The sprite carries the encoded PNG and no decoded pixels, so the save has to work from these
    // bytes.
    sprite->bytes.assign(bytes.begin(), bytes.end());
    code->texture = sprite;
    code->OnSaveImagePress();
    const fs::path saved = dir.path() / "gallery" / "MyImages" / "MyImage.png";
    EXPECT_EQ(png(saved).pixel(1, 1), glm::u8vec4(0, 255, 0, 255));
    // The message uses the sprite's name without its extension, while the gallery file has a fixed
    // name of its own.
    EXPECT_EQ(console->text, "\nwide finished saving to " + saved.string());
}

TEST_F(ScreenshotCodeTest, APickedImageIsShownOnAQuadInFrontOfTheCameraForFiveSeconds) {
    const fs::path file = dir.path() / "picked.png";
    ASSERT_TRUE(render::Texture::filled(40, 20, {10, 200, 30, 255}).savePng(file, nullptr));
    gallery().setImageAnswer(file.string());
    code->PickImage(512);
    // The permission is logged during the call; the chosen file arrives only with the next frame.
    EXPECT_EQ(logs.texts().back(), "Permission result: Granted");
    world().step();
    EXPECT_TRUE(logs.contains("Image path: " + file.string()));
    SceneObject* quad = world().find("Quad");
    ASSERT_TRUE(quad);
    const Transform& camera = world().find("ARCamera")->transform();
    const glm::vec3 at = quad->transform().position();
    const glm::vec3 expected = glm::vec3(1, 2, 3) + camera.forward() * 2.5f;  // 2.5 along +X here
    EXPECT_NEAR(at.x, expected.x, 1e-4f);
    EXPECT_NEAR(at.x, 3.5f, 1e-4f);
    EXPECT_NEAR(at.y, 2.0f, 1e-4f);
    EXPECT_NEAR(at.z, 3.0f, 1e-4f);
    EXPECT_NEAR(glm::dot(quad->transform().forward(), camera.forward()), 1.0f, 1e-4f);
    // One unit wide, with the height following the picture: 20 / 40 = 0.5.
    EXPECT_EQ(quad->transform().localScale, glm::vec3(1.0f, 0.5f, 1.0f));
    auto* renderer = quad->getComponent<Renderer>();
    ASSERT_TRUE(renderer && renderer->sharedMaterial());
    EXPECT_EQ(renderer->mesh, "quad");
    // Held weakly, so that the end of the test can tell whether the picture was freed along with
    // the quad.
    std::weak_ptr<const render::Texture> image = renderer->sharedMaterial()->image;
    ASSERT_FALSE(image.expired());
    EXPECT_EQ(image.lock()->width, 40);

    runSeconds(4.9);
    EXPECT_TRUE(world().find("Quad"));
    // 4.9 + 0.2 = 5.1 seconds, just past the five the quad is shown for.
    runSeconds(0.2);
    EXPECT_FALSE(world().find("Quad"));
    EXPECT_TRUE(image.expired());
}

TEST_F(ScreenshotCodeTest, APickedImageLargerThanTheLimitIsScaledDown) {
    const fs::path file = dir.path() / "big.png";
    ASSERT_TRUE(render::Texture::filled(300, 100, {10, 200, 30, 255}).savePng(file, nullptr));
    gallery().setImageAnswer(file.string());
    code->PickImage(60);
    world().step();
    SceneObject* quad = world().find("Quad");
    ASSERT_TRUE(quad);
    const auto& image = quad->getComponent<Renderer>()->sharedMaterial()->image;
    // The longer side is brought down to the limit and the other follows: 300 x 100 becomes 60 x
    // 20.
    EXPECT_EQ(image->width, 60);
    EXPECT_EQ(image->height, 20);
    EXPECT_NEAR(quad->transform().localScale.y, 1.0f / 3.0f, 1e-5f);
}

TEST_F(ScreenshotCodeTest, ACancelledOrUnreadablePickShowsNothing) {
    code->PickImage(512);  // no file set for the run: the user cancels
    world().step();
    EXPECT_TRUE(logs.contains("Image path: "));
    // A cancelled pick logs its path as empty and stops there, without trying to load anything.
    EXPECT_FALSE(logs.contains("Couldn't load texture from"));

    const fs::path broken = dir.path() / "broken.png";
    // The file exists but holds no picture, so this pick gets as far as the decoder and fails
    // there.
    writeFile(broken, "not a picture");
    gallery().setImageAnswer(broken.string());
    code->PickImage(512);
    world().step();
    EXPECT_TRUE(logs.contains("Couldn't load texture from " + broken.string()));
    EXPECT_FALSE(world().find("Quad"));
}

TEST_F(ScreenshotCodeTest, APickedVideoPlaysFullScreen) {
    code->PickVideo();
    world().step();
    EXPECT_TRUE(logs.contains("Video path: "));
    EXPECT_TRUE(fullScreenMovieRequests().empty());

    gallery().setVideoAnswer("/movies/lesson one.mp4");
    code->PickVideo();
    world().step();
    EXPECT_TRUE(logs.contains("Video path: /movies/lesson one.mp4"));
    EXPECT_EQ(fullScreenMovieRequests(), (std::vector<std::string>{"file:///movies/lesson one.mp4"}));
    EXPECT_EQ(logs.count("Permission result: Granted"), 2u);
}

TEST_F(ScreenshotCodeTest, ADestroyedBehaviourGetsNoPickAnswerAndFreesItsCapture) {
    gallery().setVideoAnswer("/movies/a.mp4");
    // The answer is now waiting for the next frame; the object is destroyed before that frame
    // runs.
    code->PickVideo();
    std::weak_ptr<render::Texture> shot;
    // A picture made by hand serves as the capture, so this test needs no GL context.
    code->ss = std::make_shared<render::Texture>(render::Texture::filled(2, 2, {0, 0, 0, 255}));
    shot = code->ss;
    world().destroyImmediate(&code->sceneObject());
    EXPECT_TRUE(shot.expired());
    // This is the frame in which the answer would have arrived; the missing log line and movie
    // request show that it was dropped.
    world().step();
    EXPECT_TRUE(shot.expired());
    EXPECT_FALSE(logs.contains("Video path:"));
    EXPECT_TRUE(fullScreenMovieRequests().empty());
}

}  // namespace
}  // namespace zk::test
