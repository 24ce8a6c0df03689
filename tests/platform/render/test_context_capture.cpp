// Offscreen context creation, screen capture (24-bit RGB, top row first), PNG output that
// standard tools read, and the SDL2 window path drawing the same pixels.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "render_fixture.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Allocations made while one of these lives are not reported as leaks. The destructor pairs the
// two calls on every way out of the scope, an early return by a skip or a failed assertion
// included.
struct LeakCheckPause {
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause {
    // A constructor written out, though empty, keeps compilers from warning that a variable of
    // this type is unused.
    LeakCheckPause() {}
};
#endif

namespace zk::render::test {
namespace {

// A red block in the top-left corner of a screen-space canvas on a blue screen.
FrameDescription cornerFrame() {
    FrameDescription f;
    f.screenClearColor = {0, 0, 1, 1};
    CanvasPass ui;
    UiImageDraw red;
    // Canvas y runs up, so 100 to 120 on a 120-pixel screen is image rows 0 to 19.
    red.rect = {{0, 100}, {20, 120}};
    red.color = {1, 0, 0, 1};
    ui.items.emplace_back(red);
    UiTextDraw text;
    text.rect = {{40, 40}, {150, 80}};
    // The last two letters take two UTF-8 bytes each, so the text needs real decoding and not one
    // glyph per byte.
    text.utf8 = "Zarvik \xc3\xa4\xc3\xb6";
    text.fontSize = 16;
    text.color = {1, 1, 1, 1};
    ui.items.emplace_back(text);
    f.canvases.push_back(ui);
    return f;
}

class ContextTest : public RenderTest {};

TEST_F(ContextTest, OffscreenContextHasTheAskedSizeAndResizes) {
    open(160, 120);
    EXPECT_EQ(context->width(), 160);
    EXPECT_EQ(context->height(), 120);
    EXPECT_NE(context->framebuffer(), 0u);
    EXPECT_FALSE(context->description().empty());
    ASSERT_TRUE(context->resize(64, 48));
    // An empty frame is enough: only the size of what is read back matters, which must follow the
    // resize.
    const Texture shot = drawAndRead(FrameDescription{});
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(shot.height, 48);
    EXPECT_FALSE(context->resize(0, 10));
}

TEST(GraphicsContextCreation, RejectsBadSizesAndUnknownBackends) {
    std::string error;
    EXPECT_EQ(GraphicsContext::createOffscreen(0, 100, &error), nullptr);
    EXPECT_NE(error.find("invalid framebuffer size"), std::string::npos);
    // The variable belongs to the whole process, so it is unset again right after the call, before
    // later tests create contexts of their own.
    setenv("ZARVIK_OFFSCREEN_BACKEND", "vulkan", 1);
    EXPECT_EQ(GraphicsContext::createOffscreen(16, 16, &error), nullptr);
    unsetenv("ZARVIK_OFFSCREEN_BACKEND");
    EXPECT_NE(error.find("must be egl or osmesa"), std::string::npos);
}

// Both offscreen creators give the same picture.
TEST(GraphicsContextCreation, EglAndOsMesaDrawTheSameFrame) {
    std::vector<Texture> shots;
    for (const char* backend : {"egl", "osmesa"}) {
        setenv("ZARVIK_OFFSCREEN_BACKEND", backend, 1);
        std::string error;
        auto ctx = GraphicsContext::createOffscreen(160, 120, &error);
        // Unset before the skip below can leave the test, or the forced backend would stay for the
        // tests that follow.
        unsetenv("ZARVIK_OFFSCREEN_BACKEND");
        if (!ctx) GTEST_SKIP() << backend << " not available: " << error;
        EXPECT_NE(ctx->description().find(std::string(backend) == "egl" ? "EGL" : "OSMesa"), std::string::npos);
        // Declared after ctx and so destroyed before it in each round; the renderer never outlives
        // its context. The shots are kept as plain pixels.
        Renderer r(*ctx);
        ASSERT_TRUE(r.ok()) << r.errors();
        r.draw(cornerFrame());
        shots.push_back(r.readScreen());
    }
    ASSERT_EQ(shots.size(), 2u);
    // Byte for byte, with no tolerance, and the text's smoothed edges count too.
    EXPECT_EQ(shots[0].pixels, shots[1].pixels);
}

TEST_F(ContextTest, ReadScreenIsRgbTopRowFirst) {
    open(160, 120);
    const Texture shot = drawAndRead(cornerFrame());
    EXPECT_EQ(shot.format, Texture::Format::RGB8);
    // Three bytes a pixel and no padding between rows: 57600 bytes.
    ASSERT_EQ(shot.pixels.size(), 160u * 120u * 3u);
    // The block fills columns and rows 0 to 19, so (19, 19) is its last pixel and (20, 0) the
    // first blue one beside it. Were the rows stored bottom first, (0, 119) would be red.
    EXPECT_EQ(shot.pixel(0, 0), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(shot.pixel(19, 19), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(shot.pixel(20, 0), glm::u8vec4(0, 0, 255, 255));
    EXPECT_EQ(shot.pixel(0, 119), glm::u8vec4(0, 0, 255, 255));
    // The text (with two non-ASCII letters) left white pixels in its rectangle only.
    const Blob text = findBright(shot, 600);
    // Pure red and pure blue have a channel sum of 255, far below 600, so only nearly white text
    // pixels are counted.
    EXPECT_GT(text.count, 40);
    EXPECT_GE(text.minPx.x, 40);
    EXPECT_LE(text.maxPx.x, 150);
    // The rectangle's canvas y of 40 to 80 turns into rows 120 - 80 = 40 to 120 - 40 = 80.
    EXPECT_GE(text.minPx.y, 120 - 80);
    EXPECT_LE(text.maxPx.y, 120 - 40);
}

TEST_F(ContextTest, CapturedScreenSavesAsPngThatStandardToolsRead) {
    open(160, 120);
    const Texture shot = drawAndRead(cornerFrame());
    zk::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(shot.savePng(dir / "shot.png", &error)) << error;
    auto back = Texture::loadPngFile(dir / "shot.png", &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->width, 160);
    // A coarse grid of 18 rows by 32 columns; steps of 7 and 5 still land in the block, the text
    // and the background.
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < 160; x += 5) ASSERT_EQ(back->pixel(x, y), shot.pixel(x, y)) << x << "," << y;
    // The file tool is optional: without it the test ends with the read-back comparison above.
    if (std::system("command -v file > /dev/null 2>&1") == 0) {
        const std::string cmd = "file -b '" + (dir / "shot.png").string() + "' > '" + (dir / "file.txt").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_NE(zk::test::readFile(dir / "file.txt").find("PNG image data, 160 x 120, 8-bit/color RGB"),
                  std::string::npos)
            << zk::test::readFile(dir / "file.txt");
    }
}

// The interactive host's window context runs the same renderer code; SDL's offscreen video
// driver gives it a real EGL window surface without a display.
TEST(WindowContext, DrawsTheSamePixelsAsTheOffscreenContext) {
    // The last argument 0 leaves a driver already chosen in the environment alone; with a display
    // present SDL picks its own.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // SDL's GL driver libraries keep a few allocations and are unloaded before the leak
    // check, so their frames cannot be named in a suppression; they are not ours.
    LeakCheckPause sdlDriverAllocations;
    std::string error;
    auto window = GraphicsContext::createWindow("test", 160, 120, &error);
    if (!window) GTEST_SKIP() << "no SDL2 GL window here: " << error;
    EXPECT_NE(window->nativeWindow(), nullptr);
    Texture fromWindow;
    {
        // The inner scope destroys the renderer while the window's context still exists, ahead of
        // the reset below.
        Renderer r(*window);
        ASSERT_TRUE(r.ok()) << r.errors();
        r.draw(cornerFrame());
        fromWindow = r.readScreen();
        window->present();
    }
    // The window's context is gone before the offscreen one is made, so the two never exist side
    // by side.
    window.reset();
    auto offscreen = GraphicsContext::createOffscreen(160, 120, &error);
    ASSERT_TRUE(offscreen) << error;
    Renderer r(*offscreen);
    r.draw(cornerFrame());
    const Texture fromOffscreen = r.readScreen();
    ASSERT_EQ(fromWindow.width, 160);
    ASSERT_EQ(fromWindow.height, 120);
    EXPECT_EQ(fromWindow.pixel(0, 0), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(fromWindow.pixel(0, 119), glm::u8vec4(0, 0, 255, 255));
    int differing = 0;
    // Counts channel bytes, not pixels: one pixel off in all three channels adds 3. A difference
    // of 8 passes, 9 counts, and fewer than 30 of the 57600 bytes may do so.
    for (std::size_t i = 0; i < fromWindow.pixels.size(); ++i)
        differing += std::abs(fromWindow.pixels[i] - fromOffscreen.pixels[i]) > 8 ? 1 : 0;
    EXPECT_LT(differing, 30);
}

// Bad data handed to the renderer is skipped and named, never a crash.
TEST_F(ContextTest, BrokenMeshesAndTexturesAreSkippedWithAMessage) {
    open(64, 48);
    auto broken = std::make_shared<Mesh>(Mesh::cube());
    // Three indices are added, so the list still makes whole triangles and the range of 999 is the
    // only thing wrong.
    broken->indices.push_back(999);
    broken->indices.push_back(0);
    broken->indices.push_back(1);
    auto badTexture = std::make_shared<Texture>();
    badTexture->width = 8;
    badTexture->height = 8;
    // An 8x8 image needs 192 bytes as RGB or 256 as RGBA; 5 fits neither.
    badTexture->pixels.resize(5);
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 3}, {0, 0, 0});
    // The broken mesh goes first, so a visible quad also proves that the pass carries on after
    // skipping it.
    pass.meshes.push_back({broken, {}, glm::mat4(1), 0});
    MeshDraw textured{std::make_shared<Mesh>(Mesh::quad()), {}, glm::mat4(1), 0};
    textured.material.mainTexture = badTexture;
    // The pass has no lights; full white emission makes the quad white without them and without
    // its texture.
    textured.material.emission = true;
    textured.material.emissionColor = glm::vec4(1);
    pass.meshes.push_back(textured);
    f.cameras.push_back(pass);
    const Texture shot = drawAndRead(f);
    EXPECT_NE(renderer->errors().find("index 999 is out of range"), std::string::npos) << renderer->errors();
    EXPECT_NE(renderer->errors().find("wrong pixel count"), std::string::npos) << renderer->errors();
    EXPECT_EQ(shot.pixel(32, 24), glm::u8vec4(255, 255, 255, 255)) << "the quad is still drawn, untextured";
    drawAndRead(f);
    // Two messages are parted by one line break. Drawing the same frame again must not add to
    // them.
    EXPECT_EQ(std::count(renderer->errors().begin(), renderer->errors().end(), '\n'), 1) << "each problem noted once";
}

}  // namespace
}  // namespace zk::render::test
