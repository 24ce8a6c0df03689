// The real tracker on camera frames inside the application: printed panels drawn into frames
// at known places are found, reported within the simultaneous-target hint, posed so that the
// AR camera draws them where the frame shows them, and the frame is drawn behind the content.

#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/application.h"
#include "cli/camera_choice.h"
#include "cli/track_command.h"
#include "panels/camera_view.h"
#include "platform/camera.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/tracking.h"
#include "platform/tracking/tracker_runner.h"
#include "test_support.h"
#include "vision/image_file.h"
#include "vision/synth/data_sets.h"
#include "vision/synth/frame_files.h"
#include "vision/synth/sequence_generator.h"

namespace zk {
namespace {

constexpr int kW = 640, kH = 480;
// Where the panels lie in the frames (pixel edges), both 4:3 like the printed 18 x 13.5 cm.
const cv::Rect kHeartAt(80, 150, 220, 165);
const cv::Rect kLungsAt(360, 150, 220, 165);

std::filesystem::path dataSets() { return defaultDataDir() / "datasets"; }

// A table with soft texture, and the panels' reference images laid flat facing the camera.
cv::Mat frameWith(bool heart, bool lungs, unsigned seed, cv::Point heartShift = {}) {
    cv::Mat frame(kH, kW, CV_8UC3);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double g = 0.5 + 0.5 * std::sin(x * 0.02 + 6 * std::sin(y * 0.01));
            // One draw a statement: the order of a call's arguments is left open by the language
            // (g++ and clang differ), and the frame must be the same whatever the compiler.
            const double red = noise(rng), green = noise(rng), blue = noise(rng);
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(70 + 10 * g + blue),
                                                  cv::saturate_cast<uchar>(105 + 15 * g + green),
                                                  cv::saturate_cast<uchar>(150 + 20 * g + red));
        }
    // Grain and marks of the table, the same in every frame: what the camera's motion is seen by.
    std::mt19937 marks(7);
    std::uniform_int_distribution<int> px(0, kW - 1), py(0, kH - 1), size(2, 6);
    for (int i = 0; i < 400; ++i) {
        const int radius = size(marks);
        const cv::Point at{px(marks), py(marks)};
        cv::circle(frame, at, radius, cv::Scalar(40, 60, 90), cv::FILLED);
    }
    auto lay = [&](const char* file, const cv::Rect& at) {
        cv::Mat art = vision::readImageFile(dataSets() / file, vision::ImageColour::Bgr, nullptr);
        cv::Mat sized;
        cv::resize(art, sized, at.size(), 0, 0, cv::INTER_AREA);
        sized.copyTo(frame(at));
    };
    if (heart) lay("anatomy_heart.png", kHeartAt + heartShift);
    if (lungs) lay("anatomy_lungs.png", kLungsAt);
    return frame;
}

void writeFrames(const std::filesystem::path& folder, const std::vector<std::pair<bool, bool>>& frames) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06zu.png", i);
        vision::synth::writePngFile(folder / name, frameWith(frames[i].first, frames[i].second, static_cast<unsigned>(i)), nullptr);
    }
}

// The screen point (top-left origin) where a frame pixel (centre convention) is drawn: the
// 640x480 frame covers the 1280x720 screen, scaled by 2 with 60 frame rows cut at the top.
glm::vec2 onScreen(double u, double v) { return {static_cast<float>(2.0 * (u + 0.5)), static_cast<float>(2.0 * (v + 0.5) - 120.0)}; }

class CameraTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path() / "data", defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        auto& world = app->world();
        world.createScene("AR");
        auto& camera = world.createObject("ARCamera");
        lens = camera.addComponent<Camera>();
        lens->fieldOfView = 50.0f;
        lens->clearFlags = Camera::ClearFlags::SolidColor;
        camera.addComponent<TrackerBehaviour>();
        for (const char* name : {"AnatomyHeartPanel", "AnatomyLungsPanel"}) {
            auto& o = world.createObject(name);
            o.addComponent<Trackable>()->trackableName = name;
        }
        // Loads the data set each time the tracker starts, as the AR scene's loader does.
        tracking().RegisterTrackerStartedCallback([this] {
            auto& objects = tracking().GetObjectTracker();
            auto set = objects.CreateDataSet();
            ASSERT_TRUE(set->Load("zv_human_anatomy_panels"));
            objects.Stop();
            ASSERT_TRUE(objects.ActivateDataSet(set));
            objects.Start();
            ++starts;
        });
        tracking().Init();
    }
    void TearDown() override { app.reset(); }

    Tracking& tracking() { return *Services::get<Tracking>(); }
    TrackerRunner& runner() { return *Services::get<TrackerRunner>(); }
    Trackable& trackable(const std::string& name) {
        return *app->world().findByPath(name)->getComponent<Trackable>();
    }
    void useFrames(const std::vector<std::pair<bool, bool>>& frames) {
        const auto folder = dir.path() / "frames";
        writeFrames(folder, frames);
        std::string error;
        ASSERT_TRUE(useCamera(CameraChoice{folder.string(), std::nullopt, true, false}, &error)) << error;
    }
    // Where the AR camera draws a point of a panel given in the panel's printed frame (metres,
    // x to the image's right, y to its top), top-left origin.
    glm::vec2 drawnAt(const std::string& name, glm::vec2 printed) {
        auto& t = trackable(name).transform();
        // The engine's panel frame has x to the image's left (the camera's rotation when facing it).
        const glm::vec3 world = t.position() + t.rotation() * glm::vec3(-printed.x, printed.y, 0.0f);
        const glm::vec3 s = lens->worldToScreenPoint(world);
        return {s.x, static_cast<float>(Screen::height()) - s.y};
    }

    test::TempDir dir;
    std::unique_ptr<Application> app;
    Camera* lens = nullptr;
    int starts = 0;
};

TEST_F(CameraTrackingTest, APanelInTheFrameIsFoundTrackedAndDrawnWhereTheFrameShowsIt) {
    useFrames({{false, false}, {true, false}, {true, false}, {true, false}, {true, false}, {false, false}, {false, false}});
    std::vector<std::string> statuses;
    int checked = 0;
    for (int i = 0; i < 12; ++i) {
        app->world().step();
        const std::string s = trackingStatusName(trackable("AnatomyHeartPanel").CurrentStatus());
        if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
        if (runner().shownFrame() && runner().shownFrame()->index == 4 && checked++ == 0) {
            // The printed corners land on the frame's corners of the panel, through the AR
            // camera's projection from the frame's intrinsics (2 screen pixels per frame pixel).
            const glm::vec2 half(0.09f, 0.0675f);
            const struct {
                glm::vec2 printed;
                glm::vec2 frame;
            } corners[] = {{{-half.x, half.y}, {kHeartAt.x - 0.5f, kHeartAt.y - 0.5f}},
                           {{half.x, half.y}, {kHeartAt.br().x - 0.5f, kHeartAt.y - 0.5f}},
                           {{half.x, -half.y}, {kHeartAt.br().x - 0.5f, kHeartAt.br().y - 0.5f}},
                           {{-half.x, -half.y}, {kHeartAt.x - 0.5f, kHeartAt.br().y - 0.5f}}};
            for (const auto& c : corners) {
                const glm::vec2 want = onScreen(c.frame.x, c.frame.y);
                const glm::vec2 seen = drawnAt("AnatomyHeartPanel", c.printed);
                EXPECT_NEAR(seen.x, want.x, 6.0f) << c.printed.x << "," << c.printed.y;
                EXPECT_NEAR(seen.y, want.y, 6.0f) << c.printed.x << "," << c.printed.y;
            }
            // Facing the camera, upright: the rotation the scripted tracker gives a panel.
            const glm::quat r = trackable("AnatomyHeartPanel").transform().rotation();
            EXPECT_GT(std::abs(glm::dot(r, lens->transform().rotation())), 0.99f);
            EXPECT_EQ(trackingStatusName(trackable("AnatomyLungsPanel").CurrentStatus()), std::string("NO_POSE"));
        }
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"NO_POSE", "DETECTED", "TRACKED", "NO_POSE"}));
    EXPECT_EQ(starts, 1);
}

// A camera panning over the table: panels that leave the view are carried by the camera's
// motion, reported EXTENDED_TRACKED once the positional device tracker runs, LIMITED before.
TEST_F(CameraTrackingTest, PanelsLeavingTheViewAreExtendedTrackedWithThePositionalTrackerAndLimitedWithout) {
    std::vector<vision::TargetSpec> specs;
    std::string error;
    ASSERT_TRUE(vision::synth::readDataSets(dataSets(), {"zv_galaxy_panels", "zv_human_anatomy_panels", "zv_traffic_light_panels", "zv_demo_panels"},
                                            &specs, &error))
        << error;
    for (const auto& t : specs)
        if (!app->world().findByPath(t.name)) app->world().createObject(t.name).addComponent<Trackable>()->trackableName = t.name;
    vision::synth::SequenceOptions o;
    o.motion = vision::synth::Motion::Pan;
    o.frames = 60;
    vision::synth::SequenceGenerator pan(specs, o);
    ASSERT_TRUE(pan.ok()) << pan.error();
    const auto folder = dir.path() / "pan";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < o.frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", i);
        vision::synth::writePngFile(folder / name, pan.render(i, nullptr), nullptr);
    }
    const vision::Intrinsics k = pan.intrinsics();
    const CameraIntrinsics lensOfTheSequence{k.fx, k.fy, k.cx, k.cy, o.width, o.height};
    tracking().RegisterTrackerStartedCallback([this] {
        auto& objects = tracking().GetObjectTracker();
        objects.Stop();
        for (const char* name : {"zv_galaxy_panels", "zv_traffic_light_panels", "zv_demo_panels"}) {
            auto set = objects.CreateDataSet();
            ASSERT_TRUE(set->Load(name));
            ASSERT_TRUE(objects.ActivateDataSet(set));
        }
        objects.Start();
    });
    for (bool positional : {false, true}) {
        if (positional) {
            tracking().InitPositionalDeviceTracker();
            for (int i = 0; i < 4; ++i) app->world().step();
            ASSERT_NE(tracking().GetPositionalDeviceTracker(), nullptr);
            tracking().GetPositionalDeviceTracker()->Start();
        }
        ASSERT_TRUE(useCamera(CameraChoice{folder.string(), lensOfTheSequence, true, false}, &error)) << error;
        std::map<TrackingStatus, int> seen;
        for (int i = 0; i < o.frames + 2; ++i) {
            app->world().step();
            for (auto* t : app->world().findObjectsOfType<Trackable>(true)) ++seen[t->CurrentStatus()];
        }
        EXPECT_GT(seen[TrackingStatus::TRACKED], 0);
        EXPECT_GT(seen[positional ? TrackingStatus::EXTENDED_TRACKED : TrackingStatus::LIMITED], 0) << "positional " << positional;
        EXPECT_EQ(seen[positional ? TrackingStatus::LIMITED : TrackingStatus::EXTENDED_TRACKED], 0) << "positional " << positional;
    }
}

TEST_F(CameraTrackingTest, AMovingPanelIsPosedFromTheFrameThatIsDrawnWithIt) {
    // The panel slides 12 frame pixels (24 on the screen) to the right in every frame: a pose
    // one frame late would be 24 pixels off.
    const auto folder = dir.path() / "sliding";
    std::filesystem::create_directories(folder);
    const int frames = 12;
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", i);
        vision::synth::writePngFile(folder / name, frameWith(true, false, static_cast<unsigned>(i), {12 * i, 0}), nullptr);
    }
    std::string error;
    ASSERT_TRUE(useCamera(CameraChoice{folder.string(), std::nullopt, true, false}, &error)) << error;
    int checked = 0;
    for (int step = 0; step < frames + 2; ++step) {
        app->world().step();
        const CameraFrame* shown = runner().shownFrame();
        // (after the last frame the camera holds it: the panel stops there)
        if (!shown || shown->index < 3 || shown->index >= frames ||
            trackable("AnatomyHeartPanel").CurrentStatus() != TrackingStatus::TRACKED)
            continue;
        const float left = static_cast<float>(kHeartAt.x + 12 * shown->index) - 0.5f;
        const glm::vec2 want = onScreen(left, kHeartAt.y - 0.5f);
        const glm::vec2 seen = drawnAt("AnatomyHeartPanel", {-0.09f, 0.0675f});
        EXPECT_NEAR(seen.x, want.x, 8.0f) << "frame " << shown->index;
        EXPECT_NEAR(seen.y, want.y, 8.0f) << "frame " << shown->index;
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

TEST_F(CameraTrackingTest, TheSimultaneousTargetHintKeepsTheSecondPanelOut) {
    tracking().SetHint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS, 1);
    useFrames({{true, true}, {true, true}, {true, true}, {true, true}});
    for (int i = 0; i < 6; ++i) app->world().step();
    const auto heart = trackable("AnatomyHeartPanel").CurrentStatus(), lungs = trackable("AnatomyLungsPanel").CurrentStatus();
    const int inView = (heart == TrackingStatus::TRACKED) + (lungs == TrackingStatus::TRACKED);
    EXPECT_EQ(inView, 1) << trackingStatusName(heart) << " " << trackingStatusName(lungs);
    // The host's keys meet the same limit.
    const std::string out = heart == TrackingStatus::TRACKED ? "AnatomyLungsPanel" : "AnatomyHeartPanel";
    EXPECT_FALSE(tracking().mayTrack(out, TrackingStatus::TRACKED));
    EXPECT_EQ(tracking().reportTrackable(out, TrackingStatus::TRACKED, TrackingStatusDetail::NONE), 0u);

    tracking().SetHint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS, 2);
    useFrames({{true, true}, {true, true}, {true, true}});
    for (int i = 0; i < 5; ++i) app->world().step();
    EXPECT_EQ(trackable("AnatomyHeartPanel").CurrentStatus(), TrackingStatus::TRACKED);
    EXPECT_EQ(trackable("AnatomyLungsPanel").CurrentStatus(), TrackingStatus::TRACKED);
}

TEST_F(CameraTrackingTest, TheFrameIsDrawnBehindTheContentInOneTextureAndContentLiesOnThePanel) {
    // A red cube at the heart panel's centre, a little in front of the printed face.
    auto& cube = app->world().createObject("Cube");
    cube.setParent(app->world().findByPath("AnatomyHeartPanel"), false);
    cube.transform().localScale = glm::vec3(0.03f);
    auto* r = cube.addComponent<zk::Renderer>();
    r->mesh = "cube";
    auto material = std::make_shared<Material>();
    material->color = {1, 0, 0, 1};
    material->keywords.push_back("_EMISSION");
    material->emissionColor = {1, 0, 0, 1};
    r->sharedMaterials.push_back(material);
    useFrames(std::vector<std::pair<bool, bool>>(8, {true, false}));
    auto* screen = Services::get<RenderService>();
    std::optional<render::Texture> pixels;
    std::uint64_t allocations = 0, updates = 0;
    for (int i = 0; i < 6; ++i) {
        app->world().step();
        pixels = screen->readScreen();
        ASSERT_TRUE(pixels);
        if (i == 2) {
            ASSERT_NE(screen->renderer(), nullptr);
            allocations = screen->renderer()->textureAllocations();
            updates = screen->renderer()->textureUpdates();
        }
    }
    ASSERT_EQ(trackable("AnatomyHeartPanel").CurrentStatus(), TrackingStatus::TRACKED);
    const glm::vec2 centre = onScreen(kHeartAt.x + kHeartAt.width / 2.0 - 0.5, kHeartAt.y + kHeartAt.height / 2.0 - 0.5);
    const glm::u8vec4 c = pixels->pixel(static_cast<int>(centre.x), static_cast<int>(centre.y));
    EXPECT_GT(c.r, 180);
    EXPECT_LT(c.g, 80);
    // The table of the frame around it: orange-brown, as drawn (BGR 70/105/150 and up).
    const glm::u8vec4 table = pixels->pixel(1200, 100);
    EXPECT_NEAR(table.r, 160, 30);
    EXPECT_NEAR(table.g, 112, 30);
    EXPECT_NEAR(table.b, 75, 30);
    // Later frames went into the texture made for the first: no new storage, pixels written in.
    EXPECT_EQ(screen->renderer()->textureAllocations(), allocations);
    EXPECT_GE(screen->renderer()->textureUpdates(), updates + 3);
}

// The drawn table (the camera picture of a desktop without a webcam) shows a panel whose pose
// lies off-centre where the AR camera draws that pose: content on the panel lies over its print.
TEST_F(CameraTrackingTest, TheDrawnTableShowsAnOffCentrePanelWhereTheARCameraDrawsItsPose) {
    const auto& all = panels::garmentPanels();
    std::size_t heart = 0;
    while (heart < all.size() && all[heart].target != "AnatomyHeartPanel") ++heart;
    ASSERT_LT(heart, all.size());
    // A red cube on the panel's centre, a little in front of its face.
    auto& cube = app->world().createObject("Cube");
    cube.setParent(app->world().findByPath("AnatomyHeartPanel"), false);
    cube.transform().localScale = glm::vec3(0.03f);
    auto* r = cube.addComponent<zk::Renderer>();
    r->mesh = "cube";
    auto material = std::make_shared<Material>();
    material->color = {1, 0, 0, 1};
    material->keywords.push_back("_EMISSION");
    material->emissionColor = {1, 0, 0, 1};
    r->sharedMaterials.push_back(material);
    const panels::CameraView view(all, dataSets(), Screen::width(), Screen::height(), lens->fieldOfView);
    std::vector<std::optional<TrackablePose>> poses(all.size());
    const render::Texture empty = view.compose(poses);
    for (const float x : {0.12f, -0.12f}) {
        SCOPED_TRACE("panel at world x = " + std::to_string(x));
        TrackablePose pose;
        pose.position = {x, -0.05f, 0.5f};
        poses[heart] = pose;
        const render::Texture picture = view.compose(poses);
        auto table = std::make_unique<ComposedCameraSource>("the drawn table", lens->fieldOfView);
        table->show(picture);
        Services::get<CameraFeed>()->setFallback(std::move(table));
        for (int i = 0; i < 3; ++i) app->world().step();
        tracking().reportTrackable("AnatomyHeartPanel", TrackingStatus::TRACKED, TrackingStatusDetail::NONE, pose);
        app->world().step();
        // The print's extent in the picture (top-left origin, as the screen is read).
        int left = picture.width, right = -1, top = picture.height, bottom = -1;
        for (int y = 0; y < picture.height; ++y)
            for (int px = 0; px < picture.width; ++px)
                if (picture.pixel(px, y) != empty.pixel(px, y)) {
                    left = std::min(left, px), right = std::max(right, px);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "the panel is drawn";
        EXPECT_EQ(left > picture.width / 2, x < 0.0f) << "world +x is on the screen's left, as the AR camera draws it";
        const glm::vec2 half(0.09f, 0.0675f);
        const glm::vec2 topLeft = drawnAt("AnatomyHeartPanel", {-half.x, half.y});
        const glm::vec2 bottomRight = drawnAt("AnatomyHeartPanel", {half.x, -half.y});
        EXPECT_NEAR(topLeft.x, left, 3.0f);
        EXPECT_NEAR(topLeft.y, top, 3.0f);
        EXPECT_NEAR(bottomRight.x, right + 1, 3.0f);
        EXPECT_NEAR(bottomRight.y, bottom + 1, 3.0f);
        // On the screen the cube covers the middle of the drawn panel, and the place of the
        // panel's mirror image shows the table.
        const auto pixels = Services::get<RenderService>()->readScreen();
        ASSERT_TRUE(pixels);
        const int cx = (left + right) / 2, cy = (top + bottom) / 2;
        const glm::u8vec4 onPanel = pixels->pixel(cx, cy), mirrored = pixels->pixel(picture.width - 1 - cx, cy);
        EXPECT_GT(onPanel.r, 180);
        EXPECT_LT(onPanel.g, 80);
        const glm::u8vec4 tableThere = empty.pixel(picture.width - 1 - cx, cy);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mirrored[c], tableThere[c], 8) << "the table, as drawn";
    }
}

TEST_F(CameraTrackingTest, EveryNewARSceneStartsTheTrackerAgainAndTheDataSetsLoadAgain) {
    app->world().step();
    app->world().step();
    ASSERT_TRUE(runner().running());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(tracking().GetObjectTracker().GetActiveDataSets().size(), 1u);
    // The AR camera goes (the scene is left), then a new one comes.
    app->world().destroyImmediate(app->world().findByPath("ARCamera"));
    app->world().step();
    EXPECT_FALSE(runner().running());
    EXPECT_TRUE(tracking().GetObjectTracker().GetActiveDataSets().empty());
    auto& again = app->world().createObject("ARCamera");
    again.addComponent<Camera>();
    again.addComponent<TrackerBehaviour>();
    app->world().step();
    EXPECT_TRUE(runner().running());
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(tracking().GetObjectTracker().GetActiveDataSets().size(), 1u);
}

// A camera that ended holds its last picture: the panel on it stays tracked and still, and
// once the answer has settled the same picture is not searched again every frame.
TEST_F(CameraTrackingTest, AHeldPictureStaysTrackedAndIsNotSearchedAgainOnceSettled) {
    const auto folder = dir.path() / "held";
    writeFrames(folder, {{true, false}});
    std::string error;
    ASSERT_TRUE(useCamera(CameraChoice{folder.string(), std::nullopt, true, false}, &error)) << error;
    for (int i = 0; i < 40; ++i) app->world().step();
    ASSERT_EQ(trackable("AnatomyHeartPanel").CurrentStatus(), TrackingStatus::TRACKED);
    const glm::vec3 settled = trackable("AnatomyHeartPanel").transform().position();
    const long searched = runner().framesSearched();
    EXPECT_LE(searched, 40);
    for (int i = 0; i < 200; ++i) {
        app->world().step();
        ASSERT_EQ(trackable("AnatomyHeartPanel").CurrentStatus(), TrackingStatus::TRACKED) << "frame " << i;
    }
    EXPECT_EQ(runner().framesSearched(), searched) << "the settled picture was searched again";
    const glm::vec3 later = trackable("AnatomyHeartPanel").transform().position();
    EXPECT_LT(glm::length(later - settled), 1e-6f);
    EXPECT_EQ(trackingStatusName(trackable("AnatomyLungsPanel").CurrentStatus()), std::string("NO_POSE"));
}

TEST_F(CameraTrackingTest, TrackablesUpdatedIsRaisedEveryFrameWhileTheTrackerRuns) {
    int updates = 0;
    tracking().RegisterTrackablesUpdatedCallback([&] { ++updates; });
    app->world().step();  // initialised at the start of this frame; the tracker starts with it
    const int before = updates;
    for (int i = 0; i < 5; ++i) app->world().step();
    EXPECT_EQ(updates - before, 5);
}

TEST_F(CameraTrackingTest, ATargetWithTooFewFeaturesGivesALineAndTheOthersAreStillFound) {
    // A data set of a plain grey card and the heart panel.
    const auto folder = dir.path() / "sets";
    std::filesystem::create_directories(folder);
    vision::synth::writePngFile(folder / "plain.png", cv::Mat(300, 400, CV_8UC3, cv::Scalar(128, 128, 128)), nullptr);
    std::filesystem::copy_file(dataSets() / "anatomy_heart.png", folder / "heart.png");
    std::ofstream(folder / "zv_mixed.json") << R"({"targets": [{"name": "PlainCard", "image": "plain.png", "size": [0.2, 0.15]},
        {"name": "AnatomyHeartPanel", "image": "heart.png", "size": [0.18, 0.135]}]})";
    auto sink = std::make_shared<MemorySink>();
    Logger::addSink(sink);
    tracking().RegisterTrackerStartedCallback([&] {
        auto& objects = tracking().GetObjectTracker();
        for (auto& set : objects.GetActiveDataSets()) objects.DeactivateDataSet(set);
        auto set = objects.CreateDataSet();
        ASSERT_TRUE(set->LoadFrom(folder, "zv_mixed"));
        objects.Stop();
        ASSERT_TRUE(objects.ActivateDataSet(set));
        objects.Start();
    });
    useFrames({{true, false}, {true, false}, {true, false}});
    for (int i = 0; i < 5; ++i) app->world().step();
    Logger::removeSink(sink);
    EXPECT_EQ(sink->count("Image target 'PlainCard': "), 1u);
    EXPECT_EQ(trackable("AnatomyHeartPanel").CurrentStatus(), TrackingStatus::TRACKED);
}

TEST(TrackCommand, WritesAFrameLineAndTheTargetsCornersForEachFrame) {
    test::TempDir dir;
    writeFrames(dir.path() / "frames", {{false, false}, {true, false}, {true, true}, {true, true}, {true, true}});
    TrackOptions o;
    o.input = (dir.path() / "frames").string();
    o.dataSets = {"zv_human_anatomy_panels"};
    o.out = dir.path() / "track.jsonl";
    o.cacheDir = dir.path() / "cache";
    ASSERT_EQ(runTrack(o), 0);
    std::ifstream in(o.out);
    std::string line;
    std::vector<nlohmann::json> lines;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    std::vector<long> frames;
    std::map<long, std::vector<std::string>> seen;
    for (auto& l : lines) {
        if (!l.contains("target")) {
            frames.push_back(l["frame"].get<long>());
            EXPECT_TRUE(l.contains("t") && l.contains("ms"));
            continue;
        }
        seen[l["frame"].get<long>()].push_back(l["target"].get<std::string>());
        if (l["target"] == "AnatomyHeartPanel") {
            const auto& c = l["corners"];
            EXPECT_NEAR(c[0][0].get<double>(), kHeartAt.x - 0.5, 3.0);
            EXPECT_NEAR(c[0][1].get<double>(), kHeartAt.y - 0.5, 3.0);
            EXPECT_NEAR(c[2][0].get<double>(), kHeartAt.br().x - 0.5, 3.0);
            EXPECT_NEAR(c[2][1].get<double>(), kHeartAt.br().y - 0.5, 3.0);
            EXPECT_EQ(l["rotation"].size(), 4u);
            EXPECT_GT(l["position"][2].get<double>(), 0.0);
        }
    }
    EXPECT_EQ(frames, (std::vector<long>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(seen.count(0));
    EXPECT_EQ(seen[1], std::vector<std::string>{"AnatomyHeartPanel"});
    // The second panel is found within a frame or two of coming into view.
    EXPECT_EQ(seen[4].size(), 2u);
}

TEST(TrackCommand, BadArgumentsAreRefusedWithExitTwo) {
    test::TempDir dir;
    struct Case {
        std::string input, dataSet, intrinsics;
    } cases[] = {{(dir.path() / "missing.mp4").string(), "", ""},
                 {(dir.path()).string(), "zv_no_such_set", ""},
                 {(dir.path()).string(), "", "1,2,3"}};
    writeFrames(dir.path(), {{false, false}});
    for (const auto& c : cases) {
        TrackOptions o;
        o.input = c.input;
        if (!c.dataSet.empty()) o.dataSets = {c.dataSet};
        o.intrinsics = c.intrinsics;
        o.out = dir.path() / "out.jsonl";
        o.cacheDir = dir.path() / "cache";
        EXPECT_EQ(runTrack(o), 2) << c.input << " " << c.dataSet << " " << c.intrinsics;
    }
}

}  // namespace
}  // namespace zk
