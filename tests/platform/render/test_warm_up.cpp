// The warm-up frame a renderer made ahead of time draws: it draws without a problem, leaves a
// cleared screen, and the frames after it are the ones a renderer without it draws, to the bit.

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/warm_up.h"
#include "render_fixture.h"

namespace zk::render::test {
namespace {

constexpr int kWarmW = 320, kWarmH = 200;

// A camera image behind a lit cube with a texture, a translucent quad and a line, and a canvas
// with a sliced sprite and text: the kinds of draw the warm-up makes, at other sizes and states.
FrameDescription arFrame() {
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 4}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::DepthOnly;
    auto camera = std::make_shared<Texture>();
    camera->width = 160;
    camera->height = 100;
    camera->format = Texture::Format::RGB8;
    camera->mipmaps = false;
    for (int y = 0; y < camera->height; ++y)
        for (int x = 0; x < camera->width; ++x)
            camera->pixels.insert(camera->pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(2 * y), 90});
    pass.view.background = camera;
    Light sun;
    sun.direction = glm::normalize(glm::vec3(-0.4f, -0.7f, -0.6f));
    pass.lights.push_back(sun);
    MeshDraw cube;
    cube.mesh = std::make_shared<Mesh>(Mesh::cube());
    auto checker = std::make_shared<Texture>(Texture::filled(64, 64, {230, 230, 230, 255}));
    for (int y = 0; y < 64; ++y)
        for (int x = (y / 8) % 2 * 8; x < 64; x += 16)
            for (int k = 0; k < 8; ++k) {
                auto* p = &checker->pixels[static_cast<std::size_t>(y * 64 + x + k) * 4];
                p[0] = 40, p[1] = 60, p[2] = 200;
            }
    cube.material.mainTexture = checker;
    cube.model = glm::rotate(glm::mat4(1), glm::radians(30.0f), {1, 1, 0});
    pass.meshes.push_back(cube);
    MeshDraw glass;
    glass.mesh = std::make_shared<Mesh>(Mesh::quad());
    glass.material.color = {1.0f, 0.8f, 0.1f, 0.5f};
    glass.model = glm::translate(glm::mat4(1), {0.6f, 0.2f, 1.0f});
    pass.meshes.push_back(glass);
    LineDraw line;
    line.points = {{-1.5f, -1.0f, 0}, {1.5f, -0.8f, 0}};
    line.color = {0.2f, 1.0f, 0.3f, 1};
    pass.lines.push_back(line);
    f.cameras.push_back(pass);

    CanvasPass canvas;
    UiImageDraw button;
    button.rect = {{20, 20}, {140, 60}};
    button.sprite = std::make_shared<Texture>(Texture::filled(30, 30, {250, 250, 250, 255}));
    button.border = glm::vec4(8.0f);
    button.borderSize = glm::vec4(8.0f);
    button.color = {0.2f, 0.4f, 0.9f, 1};
    canvas.items.emplace_back(button);
    UiTextDraw label;
    label.rect = button.rect;
    label.utf8 = "Open the heart";
    label.fontSize = 16;
    label.color = {1, 1, 1, 1};
    canvas.items.emplace_back(label);
    f.canvases.push_back(canvas);
    return f;
}

class WarmUpTest : public RenderTest {};

TEST_F(WarmUpTest, DrawsWithoutAProblemAndChangesNoFrameAfterIt) {
    open(kWarmW, kWarmH);
    if (!renderer) return;
    const FrameDescription frame = arFrame();
    const Texture cold = drawAndRead(frame);
    const Texture coldAgain = drawAndRead(frame);

    std::string error;
    auto warmContext = GraphicsContext::createOffscreen(kWarmW, kWarmH, &error);
    ASSERT_TRUE(warmContext) << error;
    Renderer warm(*warmContext);
    ASSERT_TRUE(warm.ok()) << warm.errors();
    warmUp(warm);
    EXPECT_EQ(warm.errors(), "");
    // The warm-up's own pixels are gone: the screen is cleared to black.
    const Texture afterWarmUp = warm.readScreen();
    ASSERT_EQ(afterWarmUp.width, kWarmW);
    EXPECT_EQ(afterWarmUp.pixels, std::vector<std::uint8_t>(afterWarmUp.pixels.size(), 0));

    // The scene shows (the camera image, the cube, the button) and is what the cold renderer drew.
    ASSERT_GT(findBright(cold, 300).count, 100);
    warm.draw(frame);
    EXPECT_EQ(warm.readScreen().pixels, cold.pixels);
    warm.draw(frame);
    EXPECT_EQ(warm.readScreen().pixels, coldAgain.pixels);
    EXPECT_EQ(warm.errors(), "");
}

}  // namespace
}  // namespace zk::render::test
