// worldToScreen, rays and canvas conversions agree with the pixels the renderer draws.

#include <glm/gtc/matrix_transform.hpp>

#include "render_fixture.h"

namespace zk::render::test {
namespace {

constexpr int kViewWidth = 200, kViewHeight = 150;

struct MarkerCase {
    const char* name;
    glm::vec3 eye, target;
    float fovY;
    glm::vec4 viewport;
    glm::vec3 point;
    bool orthographic;
};

class ProjectionTest : public RenderTest, public ::testing::WithParamInterface<MarkerCase> {};

// A small white sphere drawn at the point: the centre of its pixels is where worldToScreen says.
TEST_P(ProjectionTest, WorldToScreenLandsOnTheDrawnMarker) {
    const MarkerCase& c = GetParam();
    open(kViewWidth, kViewHeight);
    FrameDescription f;
    CameraPass pass;
    pass.view = CameraView::lookAt(c.eye, c.target);
    pass.view.fovY = c.fovY;
    pass.view.viewport = c.viewport;
    if (c.orthographic) pass.view.projection = glm::ortho(-2.0f, 2.0f, -1.5f, 1.5f, 0.1f, 50.0f);
    pass.ambient = glm::vec3(0.0f);
    MeshDraw marker{std::make_shared<Mesh>(Mesh::sphere(12)), {},
                    glm::translate(glm::mat4(1), c.point) * glm::scale(glm::mat4(1), glm::vec3(0.08f)), 0};
    marker.material.emission = true;
    marker.material.emissionColor = glm::vec4(1.0f);
    pass.meshes.push_back(marker);
    f.cameras.push_back(pass);

    const Blob blob = findBright(drawAndRead(f), 384);
    ASSERT_GT(blob.count, 3) << "marker not visible";
    const glm::vec3 s = worldToScreen(pass.view, c.point, kViewWidth, kViewHeight);
    EXPECT_NEAR(blob.centre.x, s.x, 0.75);
    EXPECT_NEAR(blob.centre.y, s.y, 0.75);
    EXPECT_NEAR(s.z, glm::dot(c.point - c.eye, glm::normalize(c.target - c.eye)), 1e-4);

    // The ray through that screen point passes through the world point.
    const Ray ray = screenPointToRay(pass.view, glm::vec2(s), kViewWidth, kViewHeight);
    const glm::vec3 toPoint = c.point - ray.origin;
    EXPECT_LT(glm::length(toPoint - ray.direction * glm::dot(toPoint, ray.direction)), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ProjectionTest,
    ::testing::Values(MarkerCase{"centre", {0, 0, 4}, {0, 0, 0}, 60, {0, 0, 1, 1}, {0, 0, 0}, false},
                      MarkerCase{"corner", {0, 0, 4}, {0, 0, 0}, 60, {0, 0, 1, 1}, {1.6f, 1.1f, -0.5f}, false},
                      MarkerCase{"tilted", {2, 1.5f, 3}, {0, 0, 0}, 45, {0, 0, 1, 1}, {-0.4f, 0.3f, 0.2f}, false},
                      MarkerCase{"rightViewport", {0, 0, 4}, {0, 0, 0}, 60, {0.5f, 0, 0.5f, 1}, {-0.6f, -0.7f, 0}, false},
                      MarkerCase{"orthographic", {0, 0, 4}, {0, 0, 0}, 60, {0, 0, 1, 1}, {-1.2f, 0.9f, -3}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Projection, PointsBehindTheCameraHaveNegativeDistanceAndViewportCornersGiveEdgeRays) {
    CameraView cam = CameraView::lookAt({0, 0, 0}, {0, 0, -1});
    EXPECT_LT(worldToScreen(cam, {0, 0, 3}, kViewWidth, kViewHeight).z, 0);
    const Ray centre = viewportPointToRay(cam, {0.5f, 0.5f}, kViewWidth, kViewHeight);
    EXPECT_NEAR(centre.direction.z, -1.0f, 1e-5f);
    const Ray top = viewportPointToRay(cam, {0.5f, 1.0f}, kViewWidth, kViewHeight);
    EXPECT_NEAR(glm::degrees(std::atan2(top.direction.y, -top.direction.z)), 30.0f, 1e-3f);
}

// An image in a screen-space canvas scaled by 2 and moved by its item transform: the
// pixels drawn for it convert back to the centre of its local rectangle.
TEST_F(RenderTest, ScreenPointToLocalPointMatchesDrawnScreenSpaceImage) {
    open(kViewWidth, kViewHeight);
    FrameDescription f;
    CanvasPass canvas;
    canvas.scaleFactor = 2.0f;
    UiImageDraw img;
    img.rect = {{-10, -5}, {10, 5}};
    img.transform = glm::translate(glm::mat4(1), {30, 20, 0});
    canvas.items.emplace_back(img);
    f.canvases.push_back(canvas);
    const Blob blob = findBright(drawAndRead(f), 600);
    ASSERT_EQ(blob.count, 40 * 20);
    EXPECT_NEAR(blob.centre.x, 60, 0.01);
    EXPECT_NEAR(blob.centre.y, 40, 0.01);
    glm::vec2 local;
    ASSERT_TRUE(screenPointToLocalPointInRectangle(canvas, img.transform, blob.centre, kViewWidth, kViewHeight, &local));
    EXPECT_NEAR(local.x, 0, 1e-4);
    EXPECT_NEAR(local.y, 0, 1e-4);
    EXPECT_TRUE(rectangleContainsScreenPoint(canvas, img.rect, img.transform, {41, 31}, kViewWidth, kViewHeight));
    EXPECT_FALSE(rectangleContainsScreenPoint(canvas, img.rect, img.transform, {39, 31}, kViewWidth, kViewHeight));
    EXPECT_EQ(localToWorld(canvas, img.transform, {10, 5}), glm::vec3(80, 50, 0));
}

// A camera-space canvas tilted in the world: its drawn image's corners are where
// localToWorld + worldToScreen put them, and screen points map back into its rectangle.
TEST_F(RenderTest, CameraSpaceCanvasConversionsMatchWhatIsDrawn) {
    open(kViewWidth, kViewHeight);
    FrameDescription f;
    CanvasPass canvas;
    canvas.space = CanvasPass::Space::Camera;
    canvas.camera = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    canvas.canvasToWorld = glm::rotate(glm::mat4(1), glm::radians(30.0f), {0, 1, 0}) *
                           glm::scale(glm::mat4(1), glm::vec3(0.01f));  // 100 canvas units per metre
    UiImageDraw img;
    img.rect = {{-100, -50}, {100, 50}};
    canvas.items.emplace_back(img);
    f.canvases.push_back(canvas);
    const Texture shot = drawAndRead(f);
    const Blob blob = findBright(shot, 600);
    ASSERT_GT(blob.count, 100);
    // The left edge is nearer the camera (rotation about Y moves it towards +Z), so it is taller.
    const glm::vec3 left = worldToScreen(canvas.camera, localToWorld(canvas, glm::mat4(1), {-100, 0}), kViewWidth, kViewHeight);
    const glm::vec3 right = worldToScreen(canvas.camera, localToWorld(canvas, glm::mat4(1), {100, 0}), kViewWidth, kViewHeight);
    EXPECT_NEAR(blob.minPx.x, left.x, 1.0);
    EXPECT_NEAR(blob.maxPx.x + 1, right.x, 1.0);
    const glm::vec3 topLeft = worldToScreen(canvas.camera, localToWorld(canvas, glm::mat4(1), {-100, 50}), kViewWidth, kViewHeight);
    EXPECT_NEAR(blob.minPx.y, kViewHeight - topLeft.y, 1.0);

    glm::vec2 local;
    ASSERT_TRUE(screenPointToLocalPointInRectangle(canvas, glm::mat4(1), glm::vec2(right) - glm::vec2(0.0f), kViewWidth, kViewHeight, &local));
    EXPECT_NEAR(local.x, 100, 0.5);
    EXPECT_NEAR(local.y, 0, 0.5);
    EXPECT_FALSE(rectangleContainsScreenPoint(canvas, img.rect, glm::mat4(1), glm::vec2(right) + glm::vec2(3, 0), kViewWidth, kViewHeight));
    // Seen edge-on there is no local point.
    canvas.canvasToWorld = glm::rotate(glm::mat4(1), glm::radians(90.0f), {0, 1, 0});
    canvas.camera = CameraView::lookAt({0, 0, 5}, {0, 0, 0});
    EXPECT_FALSE(screenPointToLocalPointInRectangle(canvas, glm::mat4(1), {100, 75}, kViewWidth, kViewHeight, &local));
}

}  // namespace
}  // namespace zk::render::test
