// The shipped Menu and AR scenes laid out on a landscape, a square and a portrait screen: the
// Hud's bars and buttons, the menu's product and bottom buttons and the dialogs lie inside the
// screen, keep to their edges, do not overlap, and keep a size a finger can press. Upright, the
// AR scene keeps its landscape size and stacks its top bar, also with a lesson placed over it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli/application.h"
#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle_manager.h"
#include "platform/graphics.h"
#include "platform/services.h"
#include "platform/render/projection.h"
#include "platform/scene_render/ui_layout.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {
namespace {

struct ScreenRect {
    glm::vec2 min, max;
    glm::vec2 size() const { return max - min; }
};

struct ScreenSize {
    int w, h;
};
const ScreenSize kScreens[] = {{1280, 720}, {800, 800}, {720, 1280}};

class ShippedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path() / "run", defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
    }
    void load(const std::string& scene) { app->world().loadSceneNow(scene); }

    // The element's rectangle in screen pixels (bottom-left origin).
    ScreenRect onScreen(const std::string& path, ScreenSize s) {
        SceneObject* o = app->world().findByPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        const Canvas* canvas = canvasOf(*o);
        if (!canvas) throw std::runtime_error(path + " is not under a canvas");
        const CanvasPlacement placement = placeCanvas(*canvas, s.w, s.h);
        const ElementLayout l = layoutElement(*o, placement);
        const glm::mat4 m = render::canvasToWorldMatrix(placement.pass) * l.toCanvas;
        const glm::vec2 a(m * glm::vec4(l.rect.min, 0, 1)), b(m * glm::vec4(l.rect.max, 0, 1));
        return {glm::min(a, b), glm::max(a, b)};
    }

    static bool inside(const ScreenRect& r, ScreenSize s) {
        return r.min.x >= -0.5f && r.min.y >= -0.5f && r.max.x <= s.w + 0.5f && r.max.y <= s.h + 0.5f;
    }
    static bool overlap(const ScreenRect& a, const ScreenRect& b) {
        return a.min.x < b.max.x - 0.5f && b.min.x < a.max.x - 0.5f && a.min.y < b.max.y - 0.5f && b.min.y < a.max.y - 0.5f;
    }
    static std::string text(const ScreenRect& r) {
        return "[" + std::to_string(r.min.x) + ", " + std::to_string(r.min.y) + "] - [" + std::to_string(r.max.x) + ", " +
               std::to_string(r.max.y) + "]";
    }

    // Every element inside the screen, none overlapping another, each at least minSide pixels high.
    void expectLaidOut(const std::vector<std::string>& paths, ScreenSize s, float minSide) {
        std::vector<ScreenRect> rects;
        for (const auto& p : paths) rects.push_back(onScreen(p, s));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string at = paths[i] + " at " + std::to_string(s.w) + "x" + std::to_string(s.h) + " is " + text(rects[i]);
            EXPECT_TRUE(inside(rects[i], s)) << at;
            EXPECT_GE(std::min(rects[i].size().x, rects[i].size().y), minSide) << at;
            for (std::size_t j = i + 1; j < paths.size(); ++j)
                EXPECT_FALSE(overlap(rects[i], rects[j])) << at << " and overlaps " << paths[j] << " at " << text(rects[j]);
        }
    }

    TempDir dir;
    std::unique_ptr<Application> app;
};

TEST_F(ShippedLayout, HudBarsKeepToTheTopAndBottomEdgesInEveryShape) {
    load("ARScene");
    const std::string top = "Canvas/Hud/TopBar/";
    const std::vector<std::string> hud = {top + "BackButton",    top + "HelpButton",  top + "ResetButton",
                                          top + "CaptureButton", top + "ShareButton", "Canvas/Hud/RecordingBar"};
    for (const ScreenSize s : kScreens) {
        // 56-unit buttons stay at least 30 pixels high even on the narrow portrait screen.
        expectLaidOut(hud, s, 30.0f);
        const float margin = 0.05f * static_cast<float>(std::max(s.w, s.h));
        const ScreenRect back = onScreen(top + "BackButton", s), share = onScreen(top + "ShareButton", s);
        const ScreenRect bar = onScreen("Canvas/Hud/RecordingBar", s);
        EXPECT_GT(back.max.y, s.h - margin) << "the top bar leaves the top edge at " << s.w << "x" << s.h;
        EXPECT_LT(back.min.x, margin) << "Menu is not at the left end at " << s.w << "x" << s.h;
        EXPECT_GT(share.max.x, s.w - margin) << "Share is not at the right end at " << s.w << "x" << s.h;
        EXPECT_LT(bar.min.y, margin) << "the recording bar leaves the bottom edge at " << s.w << "x" << s.h;
        EXPECT_NEAR((bar.min.x + bar.max.x) * 0.5f, s.w * 0.5f, 1.0f);
        // The three message slots sit inside the recording bar, side by side.
        std::vector<std::string> slots;
        for (int n = 1; n <= 3; ++n) slots.push_back("Canvas/Hud/RecordingBar/Slot" + std::to_string(n));
        expectLaidOut(slots, s, 30.0f);
        for (const auto& slot : slots) {
            const ScreenRect r = onScreen(slot, s);
            EXPECT_TRUE(r.min.x >= bar.min.x && r.max.x <= bar.max.x && r.min.y >= bar.min.y && r.max.y <= bar.max.y) << slot;
        }
    }
}

TEST_F(ShippedLayout, HudAtTheReferenceSizeIsWhereItWasDrawnFor) {
    // At 1280 x 720 one canvas unit is one pixel: the top bar runs 20 pixels in from each side.
    load("ARScene");
    const ScreenRect back = onScreen("Canvas/Hud/TopBar/BackButton", {1280, 720});
    const ScreenRect share = onScreen("Canvas/Hud/TopBar/ShareButton", {1280, 720});
    EXPECT_NEAR(back.min.x, 20.0f, 0.01f);
    EXPECT_NEAR(back.max.y, 700.0f, 0.01f);  // 56 high, centred in the 64-unit bar 16 below the top
    EXPECT_NEAR(back.size().x, 150.0f, 0.01f);
    EXPECT_NEAR(share.max.x, 1260.0f, 0.01f);
}

TEST_F(ShippedLayout, DialogsFitInsideEveryShape) {
    load("ARScene");
    for (const ScreenSize s : kScreens)
        for (const char* view : {"Canvas/DownloadAssetsView", "Canvas/ErrorDownloadView", "Canvas/HandGesturesView", "Canvas/LockView1",
                                 "Canvas/StatusView"})
            EXPECT_TRUE(inside(onScreen(view, s), s)) << view << " at " << s.w << "x" << s.h << " is " << text(onScreen(view, s));
}

TEST_F(ShippedLayout, MenuButtonsFitAndDoNotOverlapInEveryShape) {
    load("Menu");
    const std::string p = "Canvas/Products/", b = "Canvas/BottomBar/";
    const std::vector<std::string> menu = {p + "DemoButton",     p + "TrafficLightButton", p + "HumanAnatomyButton", p + "GalaxyButton",
                                           b + "ContentButton",  b + "HelpButton",         b + "RotateButton",       b + "WebsiteButton",
                                           b + "PrivacyButton",  "Canvas/Title"};
    for (const ScreenSize s : kScreens) {
        expectLaidOut(menu, s, 30.0f);
        for (const char* panel : {"Canvas/ContentPanel", "Canvas/PermissionPanel", "Canvas/LoadingPanel"})
            EXPECT_TRUE(inside(onScreen(panel, s), s)) << panel << " at " << s.w << "x" << s.h;
    }
}

TEST_F(ShippedLayout, UprightTheHudKeepsItsSizeAndStacksTheTopBar) {
    // A phone turned upright: the interface keeps the size it has in landscape (56-unit buttons,
    // 56 pixels at 720 pixels across) instead of shrinking to fit 1280 units into 720 pixels.
    load("ARScene");
    const ScreenSize upright{720, 1280};
    const std::string top = "Canvas/Hud/TopBar/";
    const std::vector<std::string> hud = {top + "BackButton",      top + "HelpButton",      top + "ResetButton",
                                          top + "ShareButton",     top + "CaptureButton",   top + "SaveImageButton",
                                          top + "PickVideoButton", top + "PickImageButton", "Canvas/Hud/RecordingBar"};
    expectLaidOut(hud, upright, 55.0f);
    // The message slots close up to fit the bar; their controls keep their size and their slot.
    std::vector<std::string> controls;
    for (int n = 1; n <= 3; ++n) {
        const std::string slot = "Canvas/Hud/RecordingBar/Slot" + std::to_string(n);
        const ScreenRect slotRect = onScreen(slot, upright), bar = onScreen("Canvas/Hud/RecordingBar", upright);
        EXPECT_TRUE(slotRect.min.x >= bar.min.x && slotRect.max.x <= bar.max.x) << slot << " leaves the bar: " << text(slotRect);
        for (const char* control : {"/Number", "/Record", "/Play", "/LockButton"}) {
            controls.push_back(slot + control);
            const ScreenRect r = onScreen(slot + control, upright);
            EXPECT_TRUE(r.min.x >= slotRect.min.x && r.max.x <= slotRect.max.x) << slot + control << " leaves its slot: " << text(r);
        }
    }
    expectLaidOut(controls, upright, 30.0f);
    // Two rows: Menu, Help, Photo and Share along the top edge, the rest under them.
    const ScreenRect back = onScreen(top + "BackButton", upright), share = onScreen(top + "ShareButton", upright);
    const ScreenRect pictures = onScreen(top + "PickImageButton", upright);
    EXPECT_NEAR(back.max.y, 1280.0f - 16.0f, 0.5f);
    EXPECT_NEAR(share.max.y, back.max.y, 0.5f);
    EXPECT_NEAR(share.max.x, 700.0f, 0.5f);
    EXPECT_LT(pictures.max.y, back.min.y);
    // The photo's preview card stands upright like the photo, above the recording bar.
    const ScreenRect preview = onScreen("Canvas/Polaroid/Preview", upright), bar = onScreen("Canvas/Hud/RecordingBar", upright);
    EXPECT_NEAR(preview.size().x / preview.size().y, 720.0f / 1280.0f, 0.02f) << text(preview);
    EXPECT_GT(onScreen("Canvas/Polaroid", upright).min.y, bar.max.y);
    EXPECT_TRUE(inside(onScreen("Canvas/Polaroid", upright), upright));
}

TEST_F(ShippedLayout, UprightDialogsFitTheWidthAndKeepTheirButtonsApart) {
    load("ARScene");
    const ScreenSize upright{720, 1280};
    for (const char* view : {"Canvas/DownloadAssetsView", "Canvas/ErrorDownloadView", "Canvas/InternetErrorView", "Canvas/HandGesturesView",
                             "Canvas/LockView1", "Canvas/StatusView", "Canvas/LoadLocalAssetsView"}) {
        const ScreenRect r = onScreen(view, upright);
        EXPECT_TRUE(r.min.x >= 19.5f && r.max.x <= 700.5f) << view << " is " << text(r);
    }
    expectLaidOut({"Canvas/ErrorDownloadView/RetryButton", "Canvas/ErrorDownloadView/BackButton"}, upright, 50.0f);
    expectLaidOut({"Canvas/LockView1/UnlockPanel/OpenButton", "Canvas/LockView1/UnlockPanel/ForgotButton",
                   "Canvas/LockView1/UnlockPanel/Day", "Canvas/LockView1/UnlockPanel/Month", "Canvas/LockView1/CloseButton"},
                  upright, 45.0f);
}

// A shipped product placed in the AR scene on an upright phone screen, its panel found half a
// metre before the camera, with the scene's dialogs closed as a user closes them.
class UprightLesson : public ShippedLayout {
protected:
    static constexpr ScreenSize kUpright{720, 1280};
    void SetUp() override {
        ShippedLayout::SetUp();
        // The application starts at its own window size; the phone is turned upright before the scene loads.
        Screen::setSize(kUpright.w, kUpright.h);
        load("ARScene");
    }
    void TearDown() override { Screen::setSize(1280, 720); }

    void place(const std::string& product) {
        const std::filesystem::path store = dir.path() / "store";
        std::string error;
        ASSERT_TRUE(pack::packProduct(test::sourceDir() / "data" / "products" / product, store, &error).ok) << error;
        auto bundle = ContentBundle::openSync(pack::bundleFolder(store) / product);
        ASSERT_TRUE(bundle);
        auto request = BundleObjectRequest::start(app->world(), bundle, product);
        for (int i = 0; i < 2000 && !request->isDone(); ++i) {
            app->world().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(request->asset()) << request->error();
        request->asset()->setActive(true);
        ASSERT_TRUE(app->world().instantiate(*request->asset()));
        bundle->unload();
        steps(30);
        // This run has no network: the scene's dialogs about it are closed, as they stand over everything by design.
        for (const char* dialog : {"Canvas/InternetErrorView", "Canvas/ErrorDownloadView", "Canvas/DownloadAssetsView", "Canvas/HandGesturesView"})
            app->world().findByPath(dialog)->getComponent<View>()->Hide(true);
    }
    void find(const std::string& target) {
        auto* tracker = Services::get<Tracking>();
        ASSERT_TRUE(tracker);
        ASSERT_GE(tracker->reportTrackable(target, TrackingStatus::TRACKED, TrackingStatusDetail::NONE,
                                           TrackablePose{{0.0f, -0.05f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.0f}}),
                  1u);
        steps(90);
    }
    void press(const std::string& path) {
        SceneObject* o = app->world().findByPath(path);
        ASSERT_TRUE(o) << path;
        ASSERT_TRUE(o->getComponent<Button>()->press()) << path;
        steps(90);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) app->world().step();
    }

    // Every button a user sees, the scene's and the product's, with the recording bar and any open
    // panel given: on the screen, none covering another, each at least minSide pixels across.
    // minButtons: the Hud's seven shown buttons and the product's own.
    void expectUprightLaidOut(const std::string& what, std::vector<std::string> panels, float minSide = 40.0f, std::size_t minButtons = 10) {
        SCOPED_TRACE(what);
        std::vector<std::string> shown = {"Canvas/Hud/RecordingBar"};
        std::size_t buttons = 0;
        for (Button* b : app->world().findObjectsOfType<Button>()) {
            const SceneObject& o = b->sceneObject();
            const Canvas* canvas = canvasOf(o);
            if (!o.activeInHierarchy() || !canvas || canvas->renderMode == Canvas::RenderMode::WorldSpace) continue;
            // The recording bar's own controls lie inside it; the open panel's buttons inside the panel.
            if (o.path().rfind("Canvas/Hud/RecordingBar/", 0) == 0) continue;
            bool inPanel = false;
            for (const auto& p : panels) inPanel = inPanel || o.path().rfind(p + "/", 0) == 0;
            if (inPanel) {
                const ScreenRect r = onScreen(o.path(), kUpright);
                EXPECT_TRUE(inside(r, kUpright)) << o.path() << " is " << text(r);
                EXPECT_GE(std::min(r.size().x, r.size().y), minSide) << o.path() << " is " << text(r);
                continue;
            }
            shown.push_back(o.path());
            ++buttons;
        }
        EXPECT_GE(buttons, minButtons) << "the Hud's and the lesson's buttons";
        for (const auto& p : panels) shown.push_back(p);
        expectLaidOut(shown, kUpright, minSide);
    }
};

// The anatomy lessons one at a time, each as a user opens it (its labels out), and its views.
TEST_F(UprightLesson, AnatomyLessonsKeepTheirButtonsOnScreenApartAndFullSize) {
    place("zv_human_anatomy");
    const std::string p = "zv_human_anatomy/";
    struct Lesson {
        const char* target;
        const char* object;
        std::vector<std::string> presses;
    };
    const Lesson lessons[] = {
        {"AnatomyHeartPanel", "HeartTarget", {"Canvas/Menu/OpenButton", "Canvas/Menu/ZoomInButton"}},
        {"AnatomyLungsPanel", "LungsTarget", {"Canvas/Menu/OpenButton"}},
        {"AnatomyDigestivePanel", "DigestiveTarget", {"Canvas/Menu/OpenButton"}},
        {"AnatomyUrinaryPanel", "UrinaryTarget",
         {"Canvas/Menu/OpenButton", "Canvas/Menu/ZoomKidneyButton", "Canvas/Menu/ZoomKidneyView/NephronButton"}},
        {"AnatomySkeletonPanel", "SkeletonTarget", {"Canvas/Menu/OpenButton"}},
    };
    auto* tracker = Services::get<Tracking>();
    for (const Lesson& lesson : lessons) {
        find(lesson.target);
        std::string what = lesson.target;
        expectUprightLaidOut(what, {});
        // After each press (labels out, a view zoomed in) the layout holds as well.
        for (const auto& b : lesson.presses) {
            press(p + lesson.object + "/" + b);
            what += " then " + b;
            expectUprightLaidOut(what, {});
        }
        tracker->reportTrackable(lesson.target, TrackingStatus::NO_POSE, TrackingStatusDetail::NONE, TrackablePose{});
        steps(60);
    }
}

TEST_F(UprightLesson, TheQuizStandsUnderTheTopBarClearOfTheHeartAndTheLessonButtons) {
    place("zv_human_anatomy");
    find("AnatomyHeartPanel");
    // The labels are put away, as the quiz panel is drawn over the lesson.
    press("zv_human_anatomy/HeartTarget/Canvas/Menu/QuizButton");
    for (const char* label : {"LabelAorta", "LabelLeftVentricle", "LabelRightAtrium", "LabelValves"})
        app->world().findByPath(std::string("zv_human_anatomy/HeartTarget/Canvas/Menu/") + label)->setActive(false);
    // The question buttons are drawn a little smaller while their lock animation runs.
    expectUprightLaidOut("the heart's quiz", {"zv_human_anatomy/QuizCanvas/QuizView"}, 36.0f);
    // The heart, seen between the quiz and the lesson's buttons, is not under the panel.
    Camera* camera = app->world().find("ARCamera")->getComponent<Camera>();
    const glm::vec3 heart =
        camera->worldToScreenPoint(app->world().findByPath("zv_human_anatomy/HeartTarget/HeartModel")->transform().position());
    EXPECT_LT(heart.y, onScreen("zv_human_anatomy/QuizCanvas/QuizView", kUpright).min.y);
    EXPECT_GT(heart.y, onScreen("zv_human_anatomy/HeartTarget/Canvas/Menu/QuizButton", kUpright).max.y);
    // The panel's own parts keep inside it and apart: question buttons, answers, picture, preview and the two buttons.
    const std::string qv = "zv_human_anatomy/QuizCanvas/QuizView/";
    const std::vector<std::string> parts = {qv + "Models/Heart/Questions/Q0", qv + "Models/Heart/Questions/Q1", qv + "Models/Heart/Questions/Q2",
                                            qv + "CloseButton", qv + "QuestionText", qv + "Slot0", qv + "Slot1", qv + "Slot2",
                                            qv + "Models/Heart/Model", qv + "Footer", qv + "ResetButton"};
    expectLaidOut(parts, kUpright, 30.0f);
    const ScreenRect panel = onScreen("zv_human_anatomy/QuizCanvas/QuizView", kUpright);
    for (const auto& part : parts) {
        const ScreenRect r = onScreen(part, kUpright);
        EXPECT_TRUE(r.min.x >= panel.min.x && r.max.x <= panel.max.x && r.min.y >= panel.min.y && r.max.y <= panel.max.y)
            << part << " leaves the quiz panel: " << text(r);
    }
}

TEST_F(UprightLesson, LabelsKeepOffTheHudAndTheButtonRowsAsTheHeartTurns) {
    place("zv_human_anatomy");
    find("AnatomyHeartPanel");
    press("zv_human_anatomy/HeartTarget/Canvas/Menu/OpenButton");
    // The leader lines end at anchors beside the heart that the narrower view still shows.
    Camera* camera = app->world().find("ARCamera")->getComponent<Camera>();
    for (const char* anchor : {"AnchorAorta", "AnchorLeftVentricle", "AnchorRightAtrium", "AnchorValves"}) {
        SceneObject* o = app->world().findByPath(std::string("zv_human_anatomy/HeartTarget/HeartModel/") + anchor);
        ASSERT_TRUE(o) << anchor;
        const glm::vec3 s = camera->worldToScreenPoint(o->transform().position());
        EXPECT_TRUE(s.x > 0 && s.x < kUpright.w && s.y > 0 && s.y < kUpright.h && s.z > 0) << anchor << " is seen at " << s.x << ", " << s.y;
    }
    // Turned and pushed towards the screen's edges, the labels still keep to their margins.
    auto* tracker = Services::get<Tracking>();
    for (const glm::vec3 at : {glm::vec3(0.2f, 0.25f, 0.5f), glm::vec3(-0.2f, -0.3f, 0.5f), glm::vec3(0.0f, -0.05f, 0.3f)}) {
        tracker->reportTrackable("AnatomyHeartPanel", TrackingStatus::TRACKED, TrackingStatusDetail::NONE, TrackablePose{at, {1, 0, 0, 0}});
        steps(120);
        expectUprightLaidOut("heart panel at " + std::to_string(at.x) + ", " + std::to_string(at.y), {});
    }
}

TEST_F(UprightLesson, GalaxyKeepsItsControlsOnScreenAndApart) {
    place("zv_galaxy");
    find("SolarSystemPanel");
    expectUprightLaidOut("zv_galaxy", {}, 40.0f, 9);
}

TEST_F(UprightLesson, TrafficLightKeepsItsHintOffTheBars) {
    place("zv_traffic_light");
    find("TrafficLightPanel");
    expectUprightLaidOut("zv_traffic_light", {"zv_traffic_light/Canvas/Hint"}, 40.0f, 7);
}

TEST_F(UprightLesson, DemoKeepsItsButtonsAndPagesOnScreenAndApart) {
    place("zv_demo");
    find("DemoPanel");
    expectUprightLaidOut("zv_demo", {"zv_demo/Canvas/Tour/Pages"});
}

TEST_F(UprightLesson, TheGalaxyKeepsEveryPlanetInTheNarrowView) {
    place("zv_galaxy");
    find("SolarSystemPanel");
    Camera* camera = app->world().find("ARCamera")->getComponent<Camera>();
    int planets = 0;
    for (Renderer* r : app->world().findObjectsOfType<Renderer>()) {
        const SceneObject& o = r->sceneObject();
        if (!o.activeInHierarchy() || o.path().rfind("zv_galaxy/", 0) != 0 || o.path().find("/SolarSystem/") == std::string::npos) continue;
        // The whole sphere (radius half its scale) lies across the view, its left and right edges too.
        const glm::vec3 centre = o.transform().position();
        const glm::vec3 side = glm::normalize(glm::cross(camera->forward(), camera->transform().up())) * (0.5f * o.transform().lossyScale().x);
        for (const glm::vec3 point : {centre - side, centre + side}) {
            const glm::vec3 s = camera->worldToScreenPoint(point);
            EXPECT_TRUE(s.x > 0 && s.x < kUpright.w && s.y > 0 && s.y < kUpright.h && s.z > 0) << o.path() << " reaches " << s.x << ", " << s.y;
        }
        ++planets;
    }
    EXPECT_GE(planets, 8);
}

TEST(CameraUpright, KeepsItsHorizontalFieldOfViewOnATallViewOnly) {
    Camera camera;
    camera.fieldOfView = 50.0f;
    EXPECT_FLOAT_EQ(camera.verticalFieldOfView(720.0f / 1280.0f), 50.0f) << "without an upright field of view";
    camera.uprightHorizontalFieldOfView = 50.0f;
    EXPECT_FLOAT_EQ(camera.verticalFieldOfView(1280.0f / 720.0f), 50.0f);
    EXPECT_FLOAT_EQ(camera.verticalFieldOfView(1.0f), 50.0f);
    const float upright = camera.verticalFieldOfView(720.0f / 1280.0f);
    // tan(horizontal / 2) = aspect x tan(vertical / 2).
    EXPECT_NEAR(std::tan(glm::radians(upright) * 0.5f) * 720.0f / 1280.0f, std::tan(glm::radians(25.0f)), 1e-5f);
}

TEST(CanvasScalerTest, ScaleFactorForEachMatchMode) {
    struct Case {
        CanvasScaler::ScreenMatchMode mode;
        float match;
        glm::vec2 screen;
        float expected;
    };
    using M = CanvasScaler::ScreenMatchMode;
    const Case cases[] = {
        {M::Expand, 0, {1280, 720}, 1.0f},        {M::Expand, 0, {720, 1280}, 0.5625f},
        {M::Expand, 0, {800, 800}, 0.625f},       {M::Expand, 0, {2560, 1440}, 2.0f},
        {M::Shrink, 0, {720, 1280}, 1.0f / 0.5625f}, {M::Shrink, 0, {800, 800}, 800.0f / 720.0f},
        {M::MatchWidthOrHeight, 0, {640, 1000}, 0.5f}, {M::MatchWidthOrHeight, 1, {640, 1440}, 2.0f},
        // Half way between the width ratio 2 and the height ratio 0.5, in log space: 1.
        {M::MatchWidthOrHeight, 0.5f, {2560, 360}, 1.0f},
    };
    for (const Case& c : cases) {
        CanvasScaler scaler;
        scaler.screenMatchMode = c.mode;
        scaler.matchWidthOrHeight = c.match;
        EXPECT_NEAR(scaler.scaleFactor(c.screen), c.expected, 1e-4f) << c.screen.x << "x" << c.screen.y;
    }
}

TEST(CanvasScalerTest, ReferenceTurnsUprightWithTheScreen) {
    // Upright screens are matched against 720 x 1280; landscape and square ones as before.
    const std::pair<glm::vec2, float> cases[] = {
        {{720, 1280}, 1.0f}, {{1080, 2340}, 1.5f}, {{400, 1280}, 400.0f / 720.0f}, {{1280, 720}, 1.0f}, {{800, 800}, 0.625f}};
    for (const auto& [screen, expected] : cases) {
        CanvasScaler scaler;
        scaler.referenceFollowsOrientation = true;
        EXPECT_NEAR(scaler.scaleFactor(screen), expected, 1e-4f) << screen.x << "x" << screen.y;
    }
}

}  // namespace
}  // namespace zk::test
