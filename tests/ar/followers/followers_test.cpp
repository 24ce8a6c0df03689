// The screen-space followers against hand-computed values. The screen is 160 x 120 pixels and
// every camera has a 60 degree vertical field of view, so at depth 5 the view is
// 2 * 5 * tan(30 deg) = 5.7735 units high and 7.6980 wide: one unit across at depth 5 is
// 160 / 7.6980 = 20.7846 pixels. With the physics step of 0.02 s and followSpeed 5 a glide
// covers 10 % of the remaining way per step.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "ar/draw_line.h"
#include "ar/persistent_object_manager.h"
#include "ar/smooth_camera_follow.h"
#include "ar/smooth_ui_follow.h"
#include "ar/text_follow_object.h"
#include "cli/application.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

constexpr float kPixelsPerUnitAt5 = 20.7846f;

class FollowersTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        Screen::setSize(160, 120);
        scene = &world().createScene("Followers");
        PersistentObjectManager::instance = nullptr;
    }
    void TearDown() override {
        PersistentObjectManager::instance = nullptr;
        app.reset();
    }
    World& world() { return app->world(); }

    Camera* camera(const std::string& name, glm::vec3 position) {
        SceneObject& o = world().createObject(name, scene);
        o.transform().localPosition = position;
        return o.addComponent<Camera>();
    }
    SceneObject& object(const std::string& name, glm::vec3 position, SceneObject* parent = nullptr) {
        SceneObject& o = world().createObject(name, scene);
        if (parent) o.setParent(parent, false);
        o.transform().localPosition = position;
        return o;
    }

    // A screen space canvas with a label at anchoredPosition `at` that follows `target`.
    SmoothUIFollow* label(glm::vec2 at, SceneObject& target, SceneObject& mainParent) {
        SceneObject& canvasObject = world().createObject("Canvas", scene);
        canvas = canvasObject.addComponent<Canvas>();
        SceneObject& l = object("Label", glm::vec3(0.0f), &canvasObject);
        rect = l.addComponent<RectTransform>();
        rect->anchoredPosition = at;
        auto* f = l.addComponent<SmoothUIFollow>();
        f->target = &target;
        f->mainParent = &mainParent;
        f->canvas = canvas;
        return f;
    }

    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
    Canvas* canvas = nullptr;
    RectTransform* rect = nullptr;
};

void expectVec(glm::vec2 actual, glm::vec2 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}
void expectVec(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(GlideFactor, IsSpeedTimesStepCappedAtOne) {
    struct Case {
        float speed;
        double dt;
        float factor;
    } cases[] = {{5.0f, 0.02, 0.1f}, {1.0f, 0.02, 0.02f}, {50.0f, 0.02, 1.0f}, {1000.0f, 0.02, 1.0f}, {5.0f, 0.0, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(SmoothUIFollow::glideFactor(c.speed, c.dt), c.factor) << c.speed << " " << c.dt;
}

TEST_F(FollowersTest, FindsBothCamerasByNameOnCreation) {
    Camera* ar = camera("ARCamera", {0, 0, 0});
    Camera* persistent = camera("Camera - Persistent Object", {2, 0, 0});
    SceneObject& model = object("Model", {0, 0, 5});
    SmoothUIFollow* f = label({0, 0}, model, model);
    EXPECT_EQ(f->ARCamera.get(), ar);
    EXPECT_EQ(f->PersistentCamera.get(), persistent);
}

TEST_F(FollowersTest, AMissingCameraLeavesTheFieldAsItWas) {
    SceneObject& model = object("Model", {0, 0, 5});
    SmoothUIFollow* f = label({0, 0}, model, model);
    EXPECT_FALSE(f->ARCamera);
    f->onPhysicsStep();  // no camera to measure with: nothing moves, one error line
    f->onPhysicsStep();
    expectVec(rect->anchoredPosition, {0, 0});
    EXPECT_EQ(logs.count("there is no camera \"ARCamera\""), 1u);
}

TEST_F(FollowersTest, OneStepCoversATenthOfTheWayToTheTargetPlusOffset) {
    camera("ARCamera", {0, 0, 0});
    SceneObject& panel = object("Panel", {0, 0, 5});
    SceneObject& model = object("Model", {0, 0, 0}, &panel);
    SmoothUIFollow* f = label({40, 20}, model, model);
    f->offSet = {10, -5, 0};
    // The target is seen at the centre (80, 60); the goal is (90, 55) in screen pixels and the
    // label's pivot is at (120, 80): one step takes it to (117, 77.5), anchored (37, 17.5).
    f->onPhysicsStep();
    expectVec(rect->anchoredPosition, {37.0f, 17.5f});
    f->onPhysicsStep();
    // (117 + (90 - 117) * 0.1, 77.5 + (55 - 77.5) * 0.1) = (114.3, 75.25)
    expectVec(rect->anchoredPosition, {34.3f, 15.25f});
}

// A label whose target is seen at the screen's edge stops short of the bars there.
TEST_F(FollowersTest, ScreenInsetsKeepTheGoalClearOfTheScreensEdges) {
    struct Case {
        glm::vec3 goal;
        glm::vec3 kept;
    } cases[] = {
        {{80, 60, 0}, {80, 60, 0}},   // inside: unchanged
        {{80, 5, 0}, {80, 20, 0}},    // over the bottom bar
        {{80, 119, 0}, {80, 90, 0}},  // over the top bar
        {{-50, 60, 0}, {10, 60, 0}},  // off the left edge
        {{200, -9, 3}, {150, 20, 3}}, // off the right edge and below; depth untouched
    };
    const glm::vec4 insets{10, 20, 10, 30};
    for (const Case& c : cases) expectVec(SmoothUIFollow::keepInside(c.goal, insets, 160, 120), c.kept);
    // No insets: the goal is never limited, even off the screen.
    expectVec(SmoothUIFollow::keepInside({-50, 500, 0}, glm::vec4(0.0f), 160, 120), {-50, 500, 0});

    camera("ARCamera", {0, 0, 0});
    // Seen 2 units below the centre at depth 5: y = 60 - 41.57 = 18.43, under the bottom inset.
    SceneObject& panel = object("Panel", {0, -2, 5});
    SceneObject& model = object("Model", {0, 0, 0}, &panel);
    SmoothUIFollow* f = label({0, 0}, model, model);
    f->screenInsets = insets;
    f->followSpeed = 1000.0f;  // the whole way in one step
    f->onPhysicsStep();
    expectVec(rect->anchoredPosition, {0.0f, 20.0f - 60.0f});
}

// The margins are canvas units: they grow with the interface, and upright (a narrow canvas) the
// upright margins hold instead.
TEST_F(FollowersTest, ScreenInsetsFollowTheCanvasScaleAndTheUprightMargins) {
    struct Case {
        int w, h;
        float kept;  // the label's anchoredPosition y once at its goal, in canvas units
    } cases[] = {
        {320, 240, 70.0f},  // twice the reference: the 130-unit bottom margin is 260 pixels
        {120, 160, 20.0f},  // upright: the upright bottom margin of 100 units holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::setSize(c.w, c.h);
        camera("ARCamera", {0, 0, 0});
        SceneObject& model = object("Model", {0, 0, 5});
        SmoothUIFollow* f = label({0, 0}, model, model);
        auto* scaler = canvas->sceneObject().addComponent<CanvasScaler>();
        scaler->referenceResolution = {160, 120};
        scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
        scaler->referenceFollowsOrientation = true;
        f->screenInsets = {10, 130, 10, 10};
        f->narrowScreenInsets = {5, 100, 5, 5};
        f->followSpeed = 1000.0f;  // the whole way in one step
        f->onPhysicsStep();
        expectVec(rect->anchoredPosition, {0.0f, c.kept});
    }
}

TEST_F(FollowersTest, AnElementAtItsGoalStaysPutWhateverTheSpeed) {
    camera("ARCamera", {0, 0, 0});
    SceneObject& panel = object("Panel", {0, 0, 5});
    panel.transform().localScale = glm::vec3(0.5f);
    SceneObject& model = object("Model", {0, 0, 0}, &panel);
    SmoothUIFollow* f = label({0, 0}, model, model);
    for (float speed : {0.5f, 5.0f, 5000.0f}) {
        f->followSpeed = speed;
        f->onPhysicsStep();
        expectVec(rect->anchoredPosition, {0, 0});
        expectVec(f->sceneObject().transform().localScale, glm::vec3(1.0f));  // 0.5 x scaleMultiplier 2
    }
}

TEST_F(FollowersTest, ScaleGlidesTowardTheModelParentsScaleTimesTheMultiplier) {
    camera("ARCamera", {0, 0, 0});
    SceneObject& panel = object("Panel", {0, 0, 5});
    panel.transform().localScale = {0.5f, 1.0f, 2.0f};
    SceneObject& model = object("Model", {0, 0, 0}, &panel);
    SmoothUIFollow* f = label({0, 0}, model, model);
    f->scaleMultiplier = 3.0f;
    f->sceneObject().transform().localScale = glm::vec3(1.0f);
    // Goal (1.5, 3, 6); a tenth of the way from (1, 1, 1).
    f->onPhysicsStep();
    expectVec(f->sceneObject().transform().localScale, {1.05f, 1.2f, 1.5f});
}

TEST_F(FollowersTest, MeasuresThroughThePersistentCameraWhileContentIsPersistent) {
    Camera* ar = camera("ARCamera", {0, 0, 0});
    Camera* persistent = camera("Camera - Persistent Object", {2, 0, 0});
    SceneObject& managerObject = world().createObject("Manager", scene);
    auto* manager = managerObject.addComponent<PersistentObjectManager>();
    SceneObject& panel = object("Panel", {0, 0, 5});
    SceneObject& model = object("Model", {0, 0, 0}, &panel);
    SmoothUIFollow* f = label({0, 0}, model, model);
    f->followSpeed = 50.0f;  // the whole way in one step

    EXPECT_EQ(f->measuringCamera(), ar);
    f->onPhysicsStep();
    expectVec(rect->anchoredPosition, {0, 0});

    // Seen from 2 units along +X the target lies 2 x 20.7846 = 41.5692 pixels off the centre,
    // on the side the engine's cameras show -X.
    manager->persistentObject = &model;
    EXPECT_EQ(f->measuringCamera(), persistent);
    f->onPhysicsStep();
    const glm::vec3 seen = persistent->worldToScreenPoint(model.transform().position());
    EXPECT_NEAR(std::abs(seen.x - 80.0f), 2 * kPixelsPerUnitAt5, 1e-3f);
    expectVec(rect->anchoredPosition, {seen.x - 80.0f, 0.0f});

    manager->persistentObject = nullptr;
    EXPECT_EQ(f->measuringCamera(), ar);
    f->onPhysicsStep();
    expectVec(rect->anchoredPosition, {0, 0});
}

TEST_F(FollowersTest, TextFollowObjectPinsTheButtonOverItsObject) {
    Camera* ar = camera("ARCamera", {0, 0, 0});
    SceneObject& canvasObject = world().createObject("Canvas", scene);
    canvasObject.addComponent<Canvas>();
    SceneObject& button = object("Info", {0, 0, 0}, &canvasObject);
    auto* buttonRect = button.addComponent<RectTransform>();
    auto* info = button.addComponent<Button>();
    SceneObject& organ = object("Organ", {0, 1, 5});
    auto* f = organ.addComponent<TextFollowObject>();
    f->info = info;
    f->aRCam = ar;
    f->onPhysicsStep();
    // One unit up at depth 5: 20.7846 pixels above the centre; z is the depth.
    expectVec(f->namePos, {80.0f, 60.0f + kPixelsPerUnitAt5, 5.0f});
    expectVec(buttonRect->anchoredPosition, {0.0f, kPixelsPerUnitAt5});
}

TEST(SmoothCameraFollowIndex, WrapsAfterTheLastTarget) {
    struct Case {
        int index, count, next;
    } cases[] = {{0, 3, 1}, {1, 3, 2}, {2, 3, 0}, {0, 1, 0}, {0, 0, 0}, {7, 3, 0}};
    for (const Case& c : cases) EXPECT_EQ(SmoothCameraFollow::nextIndex(c.index, c.count), c.next) << c.index << "/" << c.count;
}

TEST_F(FollowersTest, ThreeSpacePressesBringTheIndexBackToZero) {
    SceneObject& cam = object("Cam", {0, 0, 0});
    auto* f = object("Follow", {0, 0, 0}).addComponent<SmoothCameraFollow>();
    f->cameraObject = &cam;
    f->target = {&object("A", {1, 0, 0}), &object("B", {2, 0, 0}), &object("C", {3, 0, 0})};
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        Input::instance().keyPress(Key::Space);
        world().step();
        seen.push_back(f->targetIndex);
        world().step();  // the key goes up: no second step
        EXPECT_EQ(f->targetIndex, seen.back());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
}

TEST_F(FollowersTest, CameraCoversAnEighthOfTheWayPerStepAndLooksAtTheTarget) {
    SceneObject& cam = object("Cam", {0, 0, 0});
    auto* f = object("Follow", {0, 0, 0}).addComponent<SmoothCameraFollow>();
    f->cameraObject = &cam;
    f->target = {&object("A", {8, 0, 0})};
    f->offset = {0, 0, -8};
    // Goal (8, 0, -8): one step to (1, 0, -1), then a second to (1.875, 0, -1.875).
    f->onPhysicsStep();
    expectVec(cam.transform().position(), {1, 0, -1});
    expectVec(cam.transform().forward(), glm::normalize(glm::vec3(7, 0, 1)));
    f->onPhysicsStep();
    expectVec(cam.transform().position(), {1.875f, 0, -1.875f});
}

TEST_F(FollowersTest, DrawLineTakesItsNamedEndsAndHalvesTheEndWidth) {
    SceneObject& holder = object("Line", {0, 0, 0});
    SceneObject& a = object("LineStart", {1, 2, 3}, &holder);
    SceneObject& b = object("LineEnd", {-1, 0, 4}, &holder);
    auto* d = holder.addComponent<DrawLine>();
    world().step();
    ASSERT_TRUE(d->line);
    EXPECT_EQ(d->line.get(), holder.getComponent<LineRenderer>());
    EXPECT_EQ(d->start.get(), &a);
    EXPECT_EQ(d->destination.get(), &b);
    EXPECT_FLOAT_EQ(d->line->startWidth, 10.0f);
    EXPECT_FLOAT_EQ(d->line->endWidth, 5.0f);
    ASSERT_EQ(d->line->positionCount(), 2);
    expectVec(d->line->positions[0], {1, 2, 3});
    expectVec(d->line->positions[1], {-1, 0, 4});

    holder.transform().localPosition = {10, 0, 0};
    world().step();
    expectVec(d->line->positions[0], {11, 2, 3});
    expectVec(d->line->positions[1], {9, 0, 4});
}

TEST_F(FollowersTest, DrawLineKeepsEndsTheSceneSet) {
    SceneObject& holder = object("Line", {0, 0, 0});
    object("LineStart", {1, 0, 0}, &holder);
    SceneObject& other = object("Elsewhere", {0, 5, 0});
    auto* d = holder.addComponent<DrawLine>();
    d->start = &other;
    d->actualWidth = 3.0f;
    world().step();
    EXPECT_EQ(d->start.get(), &other);
    EXPECT_FALSE(d->destination);  // no child "LineEnd": the line is not placed
    EXPECT_FLOAT_EQ(d->line->endWidth, 1.5f);
}

}  // namespace
}  // namespace zk::test
