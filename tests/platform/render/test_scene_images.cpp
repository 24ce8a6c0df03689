// Image tests: small scenes drawn offscreen and compared with stored PNGs, plus checks of
// the properties each element must show so a wrong golden cannot hide a fault.

#include <glm/gtc/matrix_transform.hpp>

#include "render_fixture.h"

namespace zk::render::test {
namespace {

constexpr int kW = 320, kH = 240;

CameraPass mainCamera() {
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::SolidColor;
    pass.view.clearColor = {0.1f, 0.1f, 0.12f, 1};
    pass.ambient = glm::vec3(0.15f);
    Light sun;
    sun.direction = glm::normalize(glm::vec3(-0.4f, -0.7f, -0.6f));
    sun.intensity = 0.9f;
    pass.lights.push_back(sun);
    return pass;
}

// The lit cube (left), a translucent quad over a blue bar (right), a line widening from
// 0.02 to 0.3 along the bottom, a button with "Start" and a progress bar at 45 %.
FrameDescription smallScene() {
    FrameDescription f;
    CameraPass pass = mainCamera();
    MeshDraw cube;
    cube.mesh = std::make_shared<Mesh>(Mesh::cube());
    cube.material.color = {0.9f, 0.2f, 0.2f, 1};
    cube.model = glm::translate(glm::mat4(1), {-1.3f, 0.3f, 0}) *
                 glm::rotate(glm::mat4(1), glm::radians(35.0f), {0, 1, 0}) *
                 glm::rotate(glm::mat4(1), glm::radians(25.0f), {1, 0, 0});
    pass.meshes.push_back(cube);

    MeshDraw bar;
    bar.mesh = cube.mesh;
    bar.material.color = {0.1f, 0.3f, 1.0f, 1};
    bar.material.emission = true;
    bar.material.emissionColor = {0.0f, 0.0f, 0.4f, 1};
    bar.model = glm::translate(glm::mat4(1), {1.3f, 0.3f, -1}) * glm::scale(glm::mat4(1), {0.4f, 2.0f, 0.4f});
    pass.meshes.push_back(bar);

    MeshDraw glass;
    glass.mesh = std::make_shared<Mesh>(Mesh::quad());
    glass.material.color = {1.0f, 0.9f, 0.1f, 0.5f};
    glass.material.emission = true;
    glass.material.emissionColor = {0.5f, 0.45f, 0.05f, 1};
    glass.model = glm::translate(glm::mat4(1), {1.1f, 0.3f, 0.5f}) * glm::scale(glm::mat4(1), {1.2f, 1.2f, 1});
    pass.meshes.push_back(glass);

    LineDraw line;
    line.points = {{-2.4f, -1.3f, 0}, {0.0f, -1.0f, 0}, {2.4f, -1.3f, 0}};
    line.startWidth = 0.02f;
    line.endWidth = 0.3f;
    line.color = {0.2f, 1.0f, 0.3f, 1};
    pass.lines.push_back(line);
    f.cameras.push_back(pass);

    CanvasPass ui;
    UiImageDraw button;
    button.rect = {{10, 190}, {110, 230}};
    button.color = {0.92f, 0.92f, 0.92f, 1};
    ui.items.emplace_back(button);
    UiTextDraw label;
    label.rect = button.rect;
    label.utf8 = "Start";
    label.fontSize = 20;
    label.color = {0.05f, 0.05f, 0.05f, 1};
    ui.items.emplace_back(label);
    UiImageDraw track;
    track.rect = {{180, 205}, {310, 215}};
    track.color = {0.3f, 0.3f, 0.3f, 1};
    ui.items.emplace_back(track);
    UiImageDraw fill = track;
    fill.color = {1.0f, 0.6f, 0.0f, 1};
    fill.fillAmount = 0.45f;
    ui.items.emplace_back(fill);
    f.canvases.push_back(ui);
    return f;
}

class SceneImageTest : public RenderTest {};

// golden/small_scene.png (320x240, dark blue-grey background): left of centre a red cube
// seen corner-on with three faces of clearly different brightness (light from the upper
// right front: the top face bright red, the front face darker, the left face almost black);
// right of centre a tall blue bar behind an olive-yellow half-transparent square, the bar
// showing through it as a pale blue-grey stripe; across the bottom a green line that is
// a hairline at the left and grows to a thick ribbon at the right, bending up in the middle;
// top left a light grey button with the black word "Start" centred; top right a dark grey
// track whose left 45 % is orange.
TEST_F(SceneImageTest, SmallSceneMatchesGoldenAndShowsEachElement) {
    open(kW, kH);
    const Texture img = drawAndRead(smallScene());
    expectMatchesGolden(img, "small_scene");

    const FrameDescription scene = smallScene();
    const CameraView& cam = scene.cameras[0].view;

    // Lit cube: its visible faces differ in brightness and stay red.
    std::vector<int> faceReds;
    for (glm::vec3 facePoint : {glm::vec3(0, 0, 0.5f), glm::vec3(0, 0.5f, 0), glm::vec3(0.5f, 0, 0)}) {
        const glm::vec3 world = glm::vec3(scene.cameras[0].meshes[0].model * glm::vec4(facePoint * 0.8f, 1));
        const glm::vec3 s = worldToScreen(cam, world, kW, kH);
        const glm::u8vec4 p = img.pixel(static_cast<int>(s.x), kH - 1 - static_cast<int>(s.y));
        EXPECT_GT(p.r, p.g + 40) << "cube face not red at " << s.x << "," << s.y;
        faceReds.push_back(p.r);
    }
    std::sort(faceReds.begin(), faceReds.end());
    EXPECT_GT(faceReds[2] - faceReds[0], 30) << "lighting does not shade the faces differently";

    // Translucent quad: over the bar both the bar's blue and the quad's yellow remain; beside it only yellow over grey.
    const glm::vec3 overBar = worldToScreen(cam, {1.3f, 0.3f, -0.8f}, kW, kH);  // the bar's front face
    const glm::u8vec4 mixed = img.pixel(static_cast<int>(overBar.x), kH - 1 - static_cast<int>(overBar.y));
    EXPECT_GT(mixed.b, 90);
    EXPECT_GT(mixed.r, 90);
    const glm::vec3 besideBar = worldToScreen(cam, {0.75f, 0.3f, 0.5f}, kW, kH);
    const glm::u8vec4 glassOnly = img.pixel(static_cast<int>(besideBar.x), kH - 1 - static_cast<int>(besideBar.y));
    EXPECT_GT(glassOnly.r, glassOnly.b + 60);
    EXPECT_GT(mixed.b, glassOnly.b + 40);

    // Line: thicker at its end than at its start.
    auto greenRun = [&](float worldX) {
        const int x = static_cast<int>(worldToScreen(cam, {worldX, -1.2f, 0}, kW, kH).x);
        int run = 0;
        for (int y = 0; y < kH; ++y) {
            const glm::u8vec4 p = img.pixel(x, y);
            if (p.g > 120 && p.r < 150 && p.b < 150) ++run;
        }
        return run;
    };
    EXPECT_LE(greenRun(-2.2f), 2);
    EXPECT_GE(greenRun(2.2f), 10);

    // Button with text: dark glyph pixels inside the button, centred.
    int dark = 0;
    double sumX = 0;
    for (int y = kH - 230; y < kH - 190; ++y)
        for (int x = 10; x < 110; ++x)
            if (channelSum(img.pixel(x, y)) < 200) {
                ++dark;
                sumX += x + 0.5;
            }
    EXPECT_GT(dark, 60);
    EXPECT_NEAR(sumX / std::max(dark, 1), 60.0, 4.0);

    // Progress bar at 45 %: orange up to 180 + 0.45 * 130 = 238.5, grey after.
    const int row = kH - 210;
    EXPECT_GT(img.pixel(236, row).r, 200);
    EXPECT_LT(img.pixel(241, row).r, 120);
    int orange = 0;
    for (int x = 180; x < 310; ++x) orange += img.pixel(x, row).r > 160 ? 1 : 0;
    EXPECT_NEAR(orange, 58, 1);
}

// golden/layers_and_sky.png (160x120): a blue sky fading to pale at the bottom with a grey
// wall across the middle; in front of the wall's centre a green cube, drawn by the second
// camera although the wall hides its position from the first.
TEST_F(SceneImageTest, SecondCameraDrawsLayerElevenOverTheFirst) {
    open(160, 120);
    auto cubeMesh = std::make_shared<Mesh>(Mesh::cube());
    FrameDescription f;
    CameraPass first;
    first.view = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    first.view.clearMode = CameraView::ClearMode::Skybox;
    first.view.cullingMask = ~(1u << 11);
    first.ambient = glm::vec3(1.0f);
    MeshDraw wall{cubeMesh, {}, glm::scale(glm::mat4(1), {3, 1, 0.2f}), 0};
    wall.material.color = {0.5f, 0.5f, 0.5f, 1};
    MeshDraw persistent{cubeMesh, {}, glm::translate(glm::mat4(1), {0, 0, -2}) * glm::scale(glm::mat4(1), glm::vec3(0.6f)),
                        11};
    persistent.material.color = {0.1f, 0.9f, 0.1f, 1};
    first.meshes = {wall, persistent};
    f.cameras.push_back(first);

    const Texture onlyFirst = drawAndRead(f);
    const glm::u8vec4 hidden = onlyFirst.pixel(80, 60);
    EXPECT_NEAR(hidden.r, 128, 6) << "first camera must not draw layer 11; the wall shows";
    EXPECT_NEAR(hidden.g, 128, 6);
    // The sky: a vertical gradient, bluer at the top.
    EXPECT_GT(onlyFirst.pixel(80, 2).b, onlyFirst.pixel(80, 2).r + 80);
    EXPECT_GT(onlyFirst.pixel(80, 117).r, onlyFirst.pixel(80, 2).r + 60);

    CameraPass second = first;
    second.view.clearMode = CameraView::ClearMode::DepthOnly;
    second.view.cullingMask = 1u << 11;
    f.cameras.push_back(second);
    const Texture both = drawAndRead(f);
    const glm::u8vec4 shown = both.pixel(80, 60);
    EXPECT_GT(shown.g, 200);
    EXPECT_LT(shown.r, 60);
    EXPECT_NEAR(both.pixel(55, 60).r, 128, 6) << "the second camera must not draw layer 0 or clear colour";
    expectMatchesGolden(both, "layers_and_sky");
}

// A camera that draws nothing still clears depth for a later camera that clears nothing: the
// cube behind the wall, drawn by the last camera, shows only when the empty camera between
// them cleared the wall's depth.
TEST_F(SceneImageTest, AnEmptyCameraClearsDepthForALaterCameraThatClearsNothing) {
    open(160, 120);
    auto cubeMesh = std::make_shared<Mesh>(Mesh::cube());
    CameraPass first;
    first.view = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    first.view.clearMode = CameraView::ClearMode::SolidColor;
    first.view.clearColor = {0, 0, 0.5f, 1};
    first.view.cullingMask = 1u << 0;
    first.ambient = glm::vec3(1.0f);
    MeshDraw wall{cubeMesh, {}, glm::scale(glm::mat4(1), {3, 1, 0.2f}), 0};
    wall.material.color = {0.5f, 0.5f, 0.5f, 1};
    MeshDraw behind{cubeMesh, {}, glm::translate(glm::mat4(1), {0, 0, -2}) * glm::scale(glm::mat4(1), glm::vec3(0.6f)), 11};
    behind.material.color = {0.1f, 0.9f, 0.1f, 1};
    first.meshes = {wall, behind};
    CameraPass empty = first;
    empty.view.clearMode = CameraView::ClearMode::DepthOnly;
    empty.view.cullingMask = 1u << 5;  // no mesh or line on layer 5
    CameraPass last = first;
    last.view.clearMode = CameraView::ClearMode::Nothing;
    last.view.cullingMask = 1u << 11;

    struct Case {
        const char* name;
        std::vector<CameraPass> cameras;
        bool cubeShows;
    };
    const Case cases[] = {
        {"wall, then the cube against the wall's depth", {first, last}, false},
        {"wall, an empty camera clearing depth, then the cube", {first, empty, last}, true},
        {"the empty camera first, the wall, then the cube", {empty, first, last}, false},
    };
    for (const Case& c : cases) {
        FrameDescription f;
        f.cameras = c.cameras;
        const glm::u8vec4 centre = drawAndRead(f).pixel(80, 60);
        if (c.cubeShows) {
            EXPECT_GT(centre.g, 200) << c.name;
            EXPECT_LT(centre.r, 60) << c.name;
        } else {
            EXPECT_NEAR(centre.r, 128, 6) << c.name;
            EXPECT_NEAR(centre.g, 128, 6) << c.name;
        }
    }
}

// A panorama that is red in one half (longitudes facing one way) and blue in the other: the
// centre of the view shows one colour, and the same view with the sky turned half round about
// the vertical shows the other, while the camera does not move.
TEST_F(SceneImageTest, ATurnedSkyShowsAnotherPartOfThePanorama) {
    open(160, 120);
    auto panorama = std::make_shared<Texture>();
    panorama->width = 64;
    panorama->height = 32;
    panorama->format = Texture::Format::RGB8;
    panorama->smooth = false;
    for (int y = 0; y < panorama->height; ++y)
        for (int x = 0; x < panorama->width; ++x) {
            const bool red = x < panorama->width / 2;
            panorama->pixels.insert(panorama->pixels.end(), {std::uint8_t(red ? 230 : 20), std::uint8_t(20), std::uint8_t(red ? 20 : 230)});
        }
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::Skybox;
    pass.view.sky.texture = panorama;
    f.cameras.push_back(pass);
    const glm::u8vec4 ahead = drawAndRead(f).pixel(80, 60);

    f.cameras[0].view.sky.rotation = glm::mat3(glm::rotate(glm::mat4(1), glm::radians(180.0f), {0, 1, 0}));
    const glm::u8vec4 turned = drawAndRead(f).pixel(80, 60);
    const bool aheadRed = ahead.r > 150 && ahead.b < 80;
    const bool aheadBlue = ahead.b > 150 && ahead.r < 80;
    ASSERT_TRUE(aheadRed || aheadBlue) << int(ahead.r) << "," << int(ahead.g) << "," << int(ahead.b);
    if (aheadRed) EXPECT_TRUE(turned.b > 150 && turned.r < 80) << int(turned.r) << "," << int(turned.b);
    else EXPECT_TRUE(turned.r > 150 && turned.b < 80) << int(turned.r) << "," << int(turned.b);
    // Turned back, the view is as it was.
    f.cameras[0].view.sky.rotation = glm::mat3(1.0f);
    const glm::u8vec4 again = drawAndRead(f).pixel(80, 60);
    EXPECT_EQ(again, ahead);
}

// A model in the interface: a red cube fitted into a rectangle of a panel, drawn over the
// panel, lit (its faces differ in brightness), nowhere outside its rectangle, and under an
// item that comes after it; a model behind the panel's position in the 3D scene does not matter.
TEST_F(SceneImageTest, AModelInACanvasIsFittedIntoItsRectangleOverThePanel) {
    open(160, 120);
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    pass.view.clearMode = CameraView::ClearMode::SolidColor;
    pass.view.clearColor = {0, 0, 0, 1};
    f.cameras.push_back(pass);
    CanvasPass ui;
    UiImageDraw panel;
    panel.rect = {{10, 10}, {150, 110}};
    panel.color = {0.2f, 0.2f, 0.8f, 1};
    ui.items.emplace_back(panel);
    UiMeshDraw model;
    model.rect = {{40, 30}, {100, 90}};
    model.mesh = std::make_shared<Mesh>(Mesh::cube());
    model.material.color = {0.9f, 0.1f, 0.1f, 1};
    model.local = glm::rotate(glm::mat4(1), glm::radians(30.0f), {1, 0, 0}) * glm::rotate(glm::mat4(1), glm::radians(35.0f), {0, 1, 0});
    ui.items.emplace_back(model);
    UiImageDraw badge;  // drawn after the model: over it
    badge.rect = {{68, 58}, {72, 62}};
    badge.color = {0, 1, 0, 1};
    ui.items.emplace_back(badge);
    f.canvases.push_back(ui);

    const Texture shot = drawAndRead(f);
    auto isRed = [](glm::u8vec4 p) { return p.r > 40 && p.g < 40 && p.b < 40; };
    // Texture rows run from the top: canvas y 60 is row 120 - 60.
    EXPECT_TRUE(isRed(shot.pixel(60, 120 - 45)));
    EXPECT_TRUE(isRed(shot.pixel(80, 120 - 45)));
    const glm::u8vec4 centre = shot.pixel(70, 120 - 60);
    EXPECT_GT(centre.g, 200) << "the later item lies over the model";
    EXPECT_LT(centre.r, 60);
    int redOutside = 0, shades = 0;
    int lastRed = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const glm::u8vec4 p = shot.pixel(x, y);
            if (!isRed(p)) continue;
            const bool inside = x >= 39 && x <= 101 && (120 - y) >= 29 && (120 - y) <= 91;
            if (!inside) ++redOutside;
            if (lastRed >= 0 && std::abs(p.r - lastRed) > 25) ++shades;
            lastRed = p.r;
        }
    EXPECT_EQ(redOutside, 0) << "the model is fitted into its rectangle";
    EXPECT_GT(shades, 0) << "the faces are lit differently";
    const glm::u8vec4 panelOnly = shot.pixel(20, 60);
    EXPECT_GT(panelOnly.b, 150) << "the panel is drawn around the model";
}

// golden/camera_background.png (160x120): the camera image, four quadrants red (top left),
// green (top right), blue (bottom left), white (bottom right), with a grey sphere in the
// middle; it is the same image the test builds, drawn the right way up.
TEST_F(SceneImageTest, CameraImageFillsTheBackgroundTheRightWayUpAndFollowsNewFrames) {
    open(160, 120);
    auto image = std::make_shared<Texture>(Texture::filled(4, 4, {0, 0, 0, 255}));
    image->smooth = false;
    auto paint = [&](int x, int y, glm::u8vec4 c) {
        std::copy(&c[0], &c[0] + 4, image->pixels.begin() + (y * 4 + x) * 4);
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            paint(x, y, y < 2 ? (x < 2 ? glm::u8vec4(255, 0, 0, 255) : glm::u8vec4(0, 255, 0, 255))
                              : (x < 2 ? glm::u8vec4(0, 0, 255, 255) : glm::u8vec4(255, 255, 255, 255)));
    FrameDescription f;
    CameraPass ar;
    ar.view = CameraView::lookAt({0, 0, 3}, {0, 0, 0});
    ar.view.clearMode = CameraView::ClearMode::DepthOnly;
    ar.view.background = image;
    ar.ambient = glm::vec3(0.5f);
    ar.meshes.push_back({std::make_shared<Mesh>(Mesh::sphere(16)), {}, glm::mat4(1), 0});
    f.cameras.push_back(ar);

    const Texture img = drawAndRead(f);
    EXPECT_EQ(img.pixel(5, 5), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(img.pixel(150, 5), glm::u8vec4(0, 255, 0, 255));
    EXPECT_EQ(img.pixel(5, 115), glm::u8vec4(0, 0, 255, 255));
    EXPECT_EQ(img.pixel(150, 115), glm::u8vec4(255, 255, 255, 255));
    EXPECT_NEAR(img.pixel(80, 60).r, 128, 8);
    expectMatchesGolden(img, "camera_background");

    // The next camera frame arrives in the same texture.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) paint(x, y, {255, 0, 255, 255});
    ++image->revision;
    EXPECT_EQ(drawAndRead(f).pixel(5, 5), glm::u8vec4(255, 0, 255, 255));

    // Sky clear mode hides the camera image.
    f.cameras[0].view.clearMode = CameraView::ClearMode::SolidColor;
    f.cameras[0].view.clearColor = {0, 0, 0, 1};
    EXPECT_EQ(drawAndRead(f).pixel(5, 5), glm::u8vec4(0, 0, 0, 255));
}

}  // namespace
}  // namespace zk::render::test
