// Canvases unchanged from one frame to the next are laid over the screen from a layer drawn
// once they have shown the same thing for a few frames. What the screen shows must not depend
// on it: a layered frame is the frame drawn
// straight, up to the 8-bit rounding of blending in two steps, and any change to a canvas
// (its items, its sprites' pixels) shows in the very frame it is made.

#include <algorithm>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/canvas_layers.h"
#include "render_fixture.h"

namespace zk::render::test {
namespace {

constexpr int kW = 320, kH = 200;

std::shared_ptr<Texture> roundedSprite() {
    // A 24x24 white square with see-through corners and a half-transparent rim, as a button's.
    auto t = std::make_shared<Texture>(Texture::filled(24, 24, {255, 255, 255, 255}));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const int dx = std::min(x, 23 - x), dy = std::min(y, 23 - y);
            std::uint8_t& a = t->pixels[static_cast<std::size_t>(y * 24 + x) * 4 + 3];
            if (dx + dy < 4) a = 0;
            else if (dx + dy < 6) a = 128;
        }
    return t;
}

// A lit cube over a grey screen, under a canvas of a sliced button with its caption, a
// translucent panel, a half-filled bar and a turned badge that reaches past the screen's edge.
struct Scene {
    FrameDescription frame;
    std::shared_ptr<Texture> sprite = roundedSprite();

    Scene() {
        frame.screenClearColor = {0.3f, 0.3f, 0.35f, 1.0f};
        CameraPass pass;
        pass.view = CameraView::lookAt({0, 0, 4}, {0, 0, 0});
        pass.view.clearMode = CameraView::ClearMode::DepthOnly;
        Light sun;
        sun.direction = glm::normalize(glm::vec3(-0.4f, -0.7f, -0.6f));
        pass.lights.push_back(sun);
        MeshDraw cube;
        cube.mesh = std::make_shared<Mesh>(Mesh::cube());
        cube.material.color = {0.9f, 0.2f, 0.2f, 1.0f};
        cube.model = glm::rotate(glm::mat4(1), glm::radians(30.0f), {1, 1, 0});
        pass.meshes.push_back(cube);
        frame.cameras.push_back(pass);

        CanvasPass canvas;
        UiImageDraw button;
        button.rect = {{20, 130}, {150, 180}};
        button.sprite = sprite;
        button.border = glm::vec4(8.0f);
        button.borderSize = glm::vec4(10.0f);
        button.color = {0.2f, 0.4f, 0.9f, 1};
        canvas.items.emplace_back(button);
        UiTextDraw caption;
        caption.rect = button.rect;
        caption.utf8 = "Open the heart";
        caption.fontSize = 16;
        caption.color = {1, 1, 1, 1};
        canvas.items.emplace_back(caption);
        UiImageDraw panel;
        panel.rect = {{60, 20}, {260, 70}};
        panel.color = {0.05f, 0.05f, 0.1f, 0.6f};
        canvas.items.emplace_back(panel);
        UiImageDraw bar = panel;
        bar.rect = {{70, 40}, {250, 50}};
        bar.color = {1.0f, 0.6f, 0.0f, 1.0f};
        bar.fillAmount = 0.5f;
        canvas.items.emplace_back(bar);
        UiImageDraw badge = button;
        badge.rect = {{280, 150}, {340, 210}};
        badge.color = {0.1f, 0.8f, 0.3f, 0.9f};
        badge.transform = glm::rotate(glm::translate(glm::mat4(1), {310, 180, 0}), glm::radians(20.0f), {0, 0, 1}) *
                          glm::translate(glm::mat4(1), {-310, -180, 0});
        canvas.items.emplace_back(badge);
        frame.canvases.push_back(canvas);
        // A second canvas over the first, drawn through the same layer.
        CanvasPass hint;
        UiTextDraw note;
        note.rect = {{170, 140}, {310, 170}};
        note.utf8 = "Tap a chamber";
        note.fontSize = 14;
        note.color = {1, 1, 0.6f, 0.8f};
        hint.items.emplace_back(note);
        frame.canvases.push_back(hint);
    }
    UiImageDraw& item(std::size_t canvas, std::size_t i) { return std::get<UiImageDraw>(frame.canvases[canvas].items[i]); }
};

int largestDifference(const Texture& a, const Texture& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    return largest;
}

glm::u8vec3 pixel(const Texture& t, int x, int yFromBottom) {
    const std::size_t at = (static_cast<std::size_t>(t.height - 1 - yFromBottom) * t.width + x) * 3;
    return {t.pixels[at], t.pixels[at + 1], t.pixels[at + 2]};
}

class CanvasLayersTest : public RenderTest {};

TEST_F(CanvasLayersTest, AStillCanvasFromItsLayerLooksAsDrawnStraight) {
    open(kW, kH);
    if (!renderer) return;
    Scene scene;
    const Texture straight = drawAndRead(scene.frame);
    for (int i = 1; i < CanvasLayers::kSettleFrames - 1; ++i) EXPECT_EQ(drawAndRead(scene.frame).pixels, straight.pixels);
    EXPECT_EQ(renderer->canvasLayersDrawn(), 0u);
    const Texture drawnIntoLayer = drawAndRead(scene.frame);
    EXPECT_EQ(renderer->canvasLayersDrawn(), 1u);
    const Texture fromLayer = drawAndRead(scene.frame);
    EXPECT_EQ(renderer->canvasLayersDrawn(), 1u);
    EXPECT_EQ(renderer->canvasLayersReused(), 1u);

    // The canvas is there at all (the button's blue, the bar's orange), and the same each time.
    EXPECT_GT(pixel(straight, 85, 165).b, 150);
    EXPECT_GT(pixel(straight, 80, 45).r, 200);
    EXPECT_LE(largestDifference(straight, drawnIntoLayer), 1);
    EXPECT_EQ(drawnIntoLayer.pixels, fromLayer.pixels);
    EXPECT_EQ(renderer->errors(), "");
}

TEST_F(CanvasLayersTest, AChangeShowsInTheFrameItIsMade) {
    open(kW, kH);
    if (!renderer) return;
    struct Case {
        const char* what;
        void (*change)(Scene&);
    };
    const Case cases[] = {
        {"an item's colour", [](Scene& s) { s.item(0, 3).color = {0.0f, 1.0f, 0.0f, 1.0f}; }},
        {"a bar's fill", [](Scene& s) { s.item(0, 3).fillAmount = 1.0f; }},
        {"a sprite's pixels", [](Scene& s) {
             for (std::size_t p = 0; p < s.sprite->pixels.size(); p += 4) s.sprite->pixels[p + 2] = 0;
             s.sprite->revision += 1;
         }},
        {"a canvas added over them", [](Scene& s) {
             CanvasPass cover;
             UiImageDraw red;
             red.rect = {{0, 0}, {kW, kH}};
             red.color = {1, 0, 0, 1};
             cover.items.emplace_back(red);
             s.frame.canvases.push_back(cover);
         }},
    };
    for (const Case& c : cases) {
        Scene scene;
        for (int i = 0; i < CanvasLayers::kSettleFrames; ++i) drawAndRead(scene.frame);
        const std::uint64_t reused = renderer->canvasLayersReused();
        const Texture before = drawAndRead(scene.frame);
        ASSERT_EQ(renderer->canvasLayersReused(), reused + 1) << c.what;  // this frame came from the layer
        c.change(scene);
        const Texture shown = drawAndRead(scene.frame);
        // Drawn by a renderer of its own, straight: what the changed frame must look like.
        auto otherContext = GraphicsContext::createOffscreen(kW, kH, nullptr);
        ASSERT_TRUE(otherContext);
        Renderer fresh(*otherContext);
        fresh.draw(scene.frame);
        EXPECT_LE(largestDifference(shown, fresh.readScreen()), 1) << c.what;
        EXPECT_GT(largestDifference(shown, before), 40) << c.what << " made no visible change";
    }
}

TEST_F(CanvasLayersTest, ACanvasThatKeepsChangingIsNeverPutIntoALayer) {
    open(kW, kH);
    if (!renderer) return;
    Scene scene;
    // A bar that moves every other frame, as a download's progress drawn faster than it arrives.
    for (int i = 0; i < 12; ++i) {
        scene.item(0, 3).fillAmount = 0.1f + 0.05f * static_cast<float>(i / 2);
        drawAndRead(scene.frame);
    }
    // Only the still canvas above it went into a layer, once.
    EXPECT_EQ(renderer->canvasLayersDrawn(), 1u);
    EXPECT_GT(renderer->canvasLayersReused(), 5u);
}

TEST_F(CanvasLayersTest, TheLayerCoversCameraSpaceCanvasesAndItemsPastTheEdge) {
    open(kW, kH);
    if (!renderer) return;
    Scene scene;
    // The same canvas seen by a camera, tilted away, and reaching past the screen on the left.
    CanvasPass tilted = scene.frame.canvases[0];
    tilted.space = CanvasPass::Space::Camera;
    tilted.camera = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    tilted.canvasToWorld = glm::rotate(glm::mat4(1), glm::radians(35.0f), {0, 1, 0}) *
                           glm::translate(glm::mat4(1), {-3.2f, -1.2f, 0}) * glm::scale(glm::mat4(1), glm::vec3(0.02f));
    scene.frame.canvases = {tilted};
    const Texture straight = drawAndRead(scene.frame);
    for (int i = 1; i < CanvasLayers::kSettleFrames; ++i) drawAndRead(scene.frame);
    const Texture fromLayer = drawAndRead(scene.frame);
    ASSERT_EQ(renderer->canvasLayersReused(), 1u);
    EXPECT_LE(largestDifference(straight, fromLayer), 1);
}

TEST_F(CanvasLayersTest, ACanvasWithAModelIsAlwaysDrawnStraight) {
    open(kW, kH);
    if (!renderer) return;
    Scene scene;
    UiMeshDraw model;
    model.rect = {{200, 20}, {300, 120}};
    model.mesh = std::make_shared<Mesh>(Mesh::cube());
    model.material.color = {0.1f, 0.9f, 0.9f, 1.0f};
    scene.frame.canvases[1].items.emplace_back(model);
    const Texture first = drawAndRead(scene.frame);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(drawAndRead(scene.frame).pixels, first.pixels);
    // The canvas below the model's is still, and goes through a layer on its own.
    EXPECT_EQ(renderer->canvasLayersDrawn(), 1u);
    EXPECT_GT(pixel(first, 250, 70).g, 100);  // the model is drawn
}

TEST_F(CanvasLayersTest, SpritesShownFromALayerKeepTheirTextures) {
    open(kW, kH);
    if (!renderer) return;
    Scene scene;
    for (int i = 0; i < 10; ++i) drawAndRead(scene.frame);
    const std::uint64_t allocations = renderer->textureAllocations();
    // Drawn again after many frames from the layer: the sprite is not uploaded anew.
    scene.item(0, 2).color.a = 0.9f;
    drawAndRead(scene.frame);
    EXPECT_EQ(renderer->textureAllocations(), allocations);
}

}  // namespace
}  // namespace zk::render::test
