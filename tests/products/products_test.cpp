// The shipped products (data/products): each packs with the real packer, its bundle opens and
// its root object is built with every component type of the application and placed in a
// World; then one lesson path per product runs on the placed content, as a user would take it.

#include <gtest/gtest.h>

#include <set>

#include "cli/application.h"
#include "content/download_video_from_server.h"
#include "content/pack/packer.h"
#include "lessons/interchange_audio_clip.h"
#include "platform/animation.h"
#include "platform/audio_source.h"
#include "platform/bundle_manager.h"
#include "platform/graphics.h"
#include "platform/main_thread.h"
#include "platform/render/mesh.h"
#include "platform/settings.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/video.h"
#include "server/content_server.h"
#include "test_support.h"
#include "ui/lerp_alpha.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kProducts = {"zv_demo", "zv_galaxy", "zv_human_anatomy", "zv_traffic_light"};

// data/products packed once for the whole program, as the content server serves it.
class PackedProducts {
public:
    static PackedProducts& get() {
        static PackedProducts packed;
        return packed;
    }
    fs::path root() const { return dir_.path() / "store"; }
    const pack::PackSummary& summary() const { return summary_; }

private:
    PackedProducts() { summary_ = pack::packAll(test::sourceDir() / "data" / "products", root()); }
    test::TempDir dir_;
    pack::PackSummary summary_;
};

class ProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PackedProducts::get().summary().ok()) << "data/products does not pack";
        server_ = std::make_unique<ContentServer>(PackedProducts::get().root());
        ASSERT_TRUE(server_->start());
        std::string error;
        ASSERT_TRUE(settings().applyOverrides({"contentStoreAddress=" + server_->baseUrl() + "/"}, &error)) << error;
        AppConfig config;
        config.folders = Folders::underRoot(dir_.path() / "data", dir_.path() / "readonly");
        config.dataDir = test::sourceDir() / "data";
        app_ = std::make_unique<Application>(config);
        world().createScene("ARScene");
        // What the AR scene gives the content: its camera, tagged and named as the lessons look for it.
        SceneObject& camera = world().createObject("ARCamera");
        camera.tag = "MainCamera";
        camera.addComponent<Camera>()->clearFlags = Camera::ClearFlags::Depth;
        camera.addComponent<Skybox>();
    }
    void TearDown() override {
        app_.reset();
        server_.reset();
        settings() = Settings::defaults();
    }

    World& world() { return app_->world(); }

    // Opens the packed bundle and places its root object, as the AR scene's loading does.
    SceneObject* place(const std::string& key) {
        auto bundle = ContentBundle::openSync(pack::bundleFolder(PackedProducts::get().root()) / key);
        EXPECT_TRUE(bundle) << key;
        if (!bundle) return nullptr;
        auto request = BundleObjectRequest::start(world(), bundle, key);
        for (int i = 0; i < 2000 && !request->isDone(); ++i) {
            world().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(request->isDone());
        EXPECT_EQ(request->error(), "") << key;
        if (!request->asset()) return nullptr;
        request->asset()->setActive(true);
        SceneObject* copy = world().instantiate(*request->asset());
        bundle->unload();
        return copy;
    }

    SceneObject& at(const std::string& path) {
        SceneObject* o = world().findByPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    template <class T>
    T& comp(const std::string& path) {
        T* c = at(path).getComponent<T>();
        if (!c) throw std::runtime_error("no such component on " + path);
        return *c;
    }
    // Presses as a user would: only an active, enabled, interactable button reacts.
    void press(const std::string& path) {
        ASSERT_TRUE(comp<Button>(path).press()) << path << " cannot be pressed";
        world().step();
    }
    void found(const std::string& targetPath, std::optional<TrackablePose> pose = {}) {
        comp<Trackable>(targetPath).reportStatus(TrackingStatus::TRACKED, TrackingStatusDetail::NONE, pose);
        world().step();
    }
    void runSeconds(double s) {
        double end = world().time().time + s;
        while (world().time().time < end) world().step();
    }
    std::string clipName(const std::string& path) {
        auto& clip = comp<AudioSource>(path).clip;
        return clip ? clip->name() : std::string();
    }

    test::TempDir dir_;
    std::unique_ptr<ContentServer> server_;
    std::unique_ptr<Application> app_;
};

// Every product: packed, opened, built with every component type, placed, and its first
// frames run without an error line; every renderer's mesh and every sound is there.
TEST_F(ProductTest, EveryProductPacksAndItsRootObjectLoads) {
    const auto& summary = PackedProducts::get().summary();
    std::set<std::string> keys;
    for (const auto& p : summary.products) {
        EXPECT_TRUE(p.ok) << p.key << ": " << p.error;
        keys.insert(p.key);
    }
    EXPECT_EQ(keys, std::set<std::string>(kProducts.begin(), kProducts.end()));

    for (const auto& key : kProducts) {
        SCOPED_TRACE(key);
        test::LogCapture log;
        auto bundle = ContentBundle::openSync(pack::bundleFolder(PackedProducts::get().root()) / key);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->manifest().name, key);
        EXPECT_EQ(bundle->templatePath(key), "objects/" + key + ".json");
        SceneObject* root = place(key);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name, key);
        world().runFrames(10);

        std::vector<Renderer*> renderers;
        root->getComponentsInChildren(renderers, true);
        EXPECT_FALSE(renderers.empty());
        std::set<std::string> meshes;
        for (auto* r : renderers) {
            EXPECT_FALSE(r->sharedMaterials.empty() || !r->sharedMaterials[0]) << r->sceneObject().path() << " has no material";
            if (r->mesh.ends_with(".json")) meshes.insert(r->mesh);
            else EXPECT_TRUE(std::set<std::string>({"cube", "sphere", "quad", "cylinder"}).count(r->mesh)) << r->mesh;
        }
        for (const auto& m : meshes) {
            auto bytes = bundle->readEntry(m);
            ASSERT_TRUE(bytes) << m << " is not in the bundle";
            std::string error;
            EXPECT_TRUE(render::loadMesh(*bytes, &error)) << m << ": " << error;
        }
        std::vector<AudioSource*> sources;
        root->getComponentsInChildren(sources, true);
        for (auto* s : sources) {
            // The quiz and the traffic light's volume only play the clips they are given.
            if (s->sceneObject().name != "Quiz" && s->sceneObject().name != "Volume") {
                EXPECT_TRUE(s->clip) << s->sceneObject().path() << " has no clip";
            }
        }
        std::vector<InterchangeAudioClip*> narrations;
        root->getComponentsInChildren(narrations, true);
        for (auto* n : narrations) {
            EXPECT_TRUE(n->defaultAudioClip);
            for (auto& c : n->labelClips) EXPECT_TRUE(c && c->length() > 0) << n->sceneObject().path();
        }
        // The video download logs its target at error level, as the lessons' video does everywhere.
        for (const auto& r : log.sink().records())
            if (!r.text.starts_with("Path To Save")) {
                EXPECT_NE(r.level, LogLevel::Error) << r.text;
            }
        world().destroyImmediate(root);
    }
}

TEST_F(ProductTest, AnatomyHeartLabelsNarrationAndQuiz) {
    ASSERT_NE(place("zv_human_anatomy"), nullptr);
    const std::string heart = "zv_human_anatomy/HeartTarget";
    world().runFrames(2);
    EXPECT_EQ(comp<Animator>(heart + "/HeartModel").lastPlayed(), "Hearbeat");
    EXPECT_FALSE(comp<View>(heart + "/Canvas/Menu").visible());
    found(heart);
    EXPECT_TRUE(comp<View>(heart + "/Canvas/Menu").visible());
    EXPECT_TRUE(comp<AudioSource>(heart + "/Narration").isPlaying());
    EXPECT_EQ(clipName(heart + "/Narration"), "heart_default");

    press(heart + "/Canvas/Menu/OpenButton");
    EXPECT_EQ(comp<Animator>(heart + "/HeartModel").lastPlayed(), "HeartLabel1Open");
    EXPECT_FALSE(at(heart + "/Canvas/Menu/OpenButton").activeSelf());
    EXPECT_TRUE(at(heart + "/Canvas/Menu/CloseButton").activeSelf());
    // The label's clip comes from the bundle, although the content lives in the AR scene.
    press(heart + "/Canvas/Menu/LabelAorta");
    EXPECT_EQ(clipName(heart + "/Narration"), "heart_aorta");
    EXPECT_TRUE(comp<AudioSource>(heart + "/Narration").isPlaying());
    press(heart + "/Canvas/Menu/ZoomInButton");
    EXPECT_EQ(comp<Animator>(heart + "/HeartModel").lastPlayed(), "HeartLabel2Open");
    at(heart + "/HeartModel").transform().localScale = glm::vec3(0.3f);
    press(heart + "/Canvas/Menu/ResetButton");
    EXPECT_EQ(comp<Animator>(heart + "/HeartModel").lastPlayed(), "Hearbeat");
    EXPECT_EQ(clipName(heart + "/Narration"), "heart_default");
    EXPECT_TRUE(comp<View>(heart + "/Canvas/Menu/DoubleTapView").visible());
    EXPECT_FALSE(comp<View>(heart + "/Canvas/Menu/ImageTargetView").visible());
    EXPECT_NEAR(at(heart + "/HeartModel").transform().localScale.x, 0.12f, 1e-6);

    // The heart's quiz: question 1, a wrong answer, then the right one unlocks question 2.
    const std::string quiz = "zv_human_anatomy/QuizCanvas/QuizView";
    press(heart + "/Canvas/Menu/QuizButton");
    EXPECT_TRUE(comp<View>(quiz).visible());
    EXPECT_TRUE(at(quiz + "/Models/Heart").activeSelf());
    EXPECT_FALSE(comp<Button>(quiz + "/Models/Heart/Questions/Q1").interactable);
    press(quiz + "/Models/Heart/Questions/Q0");
    EXPECT_EQ(comp<Text>(quiz + "/QuestionText").text, "How many chambers has the heart?");
    EXPECT_TRUE(comp<Image>(quiz + "/Footer").sprite);
    world().step();
    SceneObject* wrong = at(quiz + "/Slot0").children().at(0).get();
    SceneObject* right = at(quiz + "/Slot1").children().at(0).get();
    ASSERT_TRUE(wrong->getComponent<Button>()->press());
    world().step();
    EXPECT_EQ(wrong->getComponent<Animator>()->lastPlayed(), "Cross shake");
    EXPECT_EQ(clipName("zv_human_anatomy/Quiz"), "quiz_wrong");
    ASSERT_TRUE(right->getComponent<Button>()->press());
    world().step();
    EXPECT_EQ(clipName("zv_human_anatomy/Quiz"), "quiz_correct");
    EXPECT_TRUE(comp<Button>(quiz + "/Models/Heart/Questions/Q1").interactable);
    EXPECT_EQ(comp<Animator>(quiz + "/Models/Heart/Questions/Q1").lastPlayed(), "Unlock Anim");
}

TEST_F(ProductTest, AnatomyLungsVideoComesFromTheContentServer) {
    ASSERT_NE(place("zv_human_anatomy"), nullptr);
    const std::string lungs = "zv_human_anatomy/LungsTarget";
    world().runFrames(2);
    EXPECT_EQ(comp<Animator>(lungs + "/LungModel").lastPlayed(), "Lungs Animation");
    found(lungs);
    press(lungs + "/Canvas/Menu/MainAudioButton");
    EXPECT_TRUE(comp<AudioSource>(lungs + "/MainAudio").isPlaying());
    press(lungs + "/Canvas/Menu/VideoButton");
    EXPECT_TRUE(at(lungs + "/Tv").activeSelf());
    EXPECT_FALSE(at(lungs + "/LungModel").activeSelf());
    EXPECT_FALSE(comp<AudioSource>(lungs + "/MainAudio").isPlaying());
    auto& video = comp<VideoPlayer>(lungs + "/Tv");
    EXPECT_TRUE(video.isPlaying());
    EXPECT_EQ(video.url, server_->baseUrl() + "/Zarvik/version1/video/lungs_breathing.mp4");
    // The clip the packer drew: 640x360 at 25 frames a second, 4 s, playing on the screen.
    EXPECT_TRUE(video.isPrepared()) << video.error();
    EXPECT_EQ(video.width(), 640);
    EXPECT_EQ(video.height(), 360);
    EXPECT_NEAR(video.frameRate(), 25, 1e-6);
    EXPECT_NEAR(video.length(), 4, 0.05);
    runSeconds(1.0);
    EXPECT_GE(video.frame(), 24);
    ASSERT_TRUE(video.texture());
    EXPECT_EQ(comp<Renderer>(lungs + "/Tv").material()->image, video.texture());
    // The copy for next time arrives from the server.
    fs::path copy = dir_.path() / "data" / "persistent" / "content" / "Android" / "lungs_breathing.mp4";
    auto& source = comp<DownloadVideoFromServer>(lungs + "/VideoSource");
    for (int i = 0; i < 3000 && !source.isDownloadVideoComplete; ++i) {
        world().step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(source.isDownloadVideoComplete);
    EXPECT_EQ(test::readFile(copy), test::readFile(pack::videoFolder(PackedProducts::get().root()) / "lungs_breathing.mp4"));

    press(lungs + "/Canvas/Menu/OpenButton");
    EXPECT_FALSE(video.isPlaying());
    EXPECT_FALSE(at(lungs + "/Tv").activeSelf());
    EXPECT_EQ(comp<Animator>(lungs + "/LungModel").lastPlayed(), "LungsExploded");
    runSeconds(0.5);
    press(lungs + "/Canvas/Menu/LungsLabel/NextLabelButton");
    EXPECT_TRUE(at(lungs + "/LungModel/Labels/Bronchi").activeSelf());
    EXPECT_TRUE(comp<View>(lungs + "/Canvas/Menu/LungsLabel/PageBronchi").visible());
    press(lungs + "/Canvas/Menu/CloseButton");
    EXPECT_EQ(comp<Animator>(lungs + "/LungModel").lastPlayed(), "LungsJoin");
    EXPECT_FALSE(at(lungs + "/LungModel/Labels/Bronchi").activeSelf());
}

TEST_F(ProductTest, AnatomyKidneyDigestionAndSkeleton) {
    ASSERT_NE(place("zv_human_anatomy"), nullptr);
    world().runFrames(2);
    const std::string urinary = "zv_human_anatomy/UrinaryTarget";
    found(urinary);
    press(urinary + "/Canvas/Menu/OpenButton");
    EXPECT_EQ(comp<Animator>(urinary + "/UrinarySystem").lastPlayed(), "Urinary Rotate");
    press(urinary + "/Canvas/Menu/ZoomKidneyButton");
    EXPECT_FALSE(at(urinary + "/UrinarySystem").activeSelf());
    EXPECT_TRUE(at(urinary + "/Kidney").activeSelf());
    world().step();
    EXPECT_EQ(comp<LegacyAnimation>(urinary + "/Kidney").playingClip(), "KidneyIdle");
    press(urinary + "/Canvas/Menu/ZoomKidneyView/KidneyOpenButton");
    EXPECT_EQ(comp<LegacyAnimation>(urinary + "/Kidney").playingClip(), "KidneyExpand");
    EXPECT_FALSE(at(urinary + "/Canvas/Menu/ZoomKidneyView/KidneyOpenButton").activeSelf());
    EXPECT_TRUE(at(urinary + "/Canvas/Menu/ZoomKidneyView/KidneyCloseButton").activeSelf());
    press(urinary + "/Canvas/Menu/ZoomKidneyView/NephronButton");
    EXPECT_TRUE(at(urinary + "/Nephron").activeSelf());
    EXPECT_FALSE(at(urinary + "/Kidney").activeSelf());
    world().step();
    EXPECT_EQ(comp<LegacyAnimation>(urinary + "/Nephron").playingClip(), "idle");
    press(urinary + "/Canvas/Menu/ZoomNephronView/NephronOpenButton");
    EXPECT_EQ(comp<LegacyAnimation>(urinary + "/Nephron").playingClip(), "expand");
    press(urinary + "/Canvas/Menu/ZoomNephronView/BackButton");
    EXPECT_TRUE(at(urinary + "/Kidney").activeSelf());
    press(urinary + "/Canvas/Menu/ZoomKidneyView/ZoomOutButton");
    EXPECT_TRUE(at(urinary + "/UrinarySystem").activeSelf());
    EXPECT_FALSE(at(urinary + "/Kidney").activeSelf());
    EXPECT_TRUE(at(urinary + "/Canvas/Menu/ZoomKidneyView/KidneyOpenButton").activeSelf());

    const std::string digestive = "zv_human_anatomy/DigestiveTarget";
    EXPECT_FALSE(at(digestive + "/FoodMarker").activeSelf());
    found(digestive);
    press(digestive + "/Canvas/Menu/ProcessButton");
    EXPECT_TRUE(at(digestive + "/FoodMarker").activeSelf());
    EXPECT_EQ(comp<Animator>(digestive + "/Canvas/Menu/ProcessLabel").lastPlayed(), "DigestionProcess");
    glm::vec3 start = at(digestive + "/FoodMarker").transform().position();
    runSeconds(1.0);
    EXPECT_GT(glm::length(at(digestive + "/FoodMarker").transform().position() - start), 0.02f);
    press(digestive + "/Canvas/Menu/ResetButton");
    EXPECT_FALSE(at(digestive + "/FoodMarker").activeSelf());
    EXPECT_EQ(comp<Animator>(digestive + "/DigestiveModel").lastPlayed(), "New State");

    // The skeleton's content is persistent: hidden until its panel is found.
    const std::string skeleton = "zv_human_anatomy/SkeletonTarget";
    const std::string bones = skeleton + "/SkeletonContent/SkeletonModel";
    EXPECT_FALSE(at(skeleton + "/SkeletonContent").activeSelf());
    found(skeleton);
    EXPECT_TRUE(at(skeleton + "/SkeletonContent").activeSelf());
    press(skeleton + "/Canvas/Menu/OpenButton");
    EXPECT_TRUE(comp<View>(skeleton + "/Canvas/Menu/SkeletonLabel").visible());
    runSeconds(0.5);
    press(skeleton + "/Canvas/Menu/SkeletonLabel/NextLabelButton");
    EXPECT_TRUE(at(bones + "/Labels/Ribs").activeSelf());
    press(skeleton + "/Canvas/Menu/SkeletonLabel/LabelRibs");
    EXPECT_EQ(clipName(skeleton + "/Narration"), "skeleton_ribs");
    press(skeleton + "/Canvas/Menu/CloseButton");
    EXPECT_FALSE(at(bones + "/Labels/Ribs").activeSelf());
}

TEST_F(ProductTest, GalaxyPicksTheSunSwitchesTheSkyAndLaunches) {
    ASSERT_NE(place("zv_galaxy"), nullptr);
    world().runFrames(3);
    // The camera looks straight ahead, at the sun.
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "Sun");
    EXPECT_EQ(comp<AudioSource>("zv_galaxy/GalaxyTarget/SolarSystem/Sun").oneShotCount(), 1);
    // Turned towards Mars (2.1 m to the right, 5 m ahead): empty space first, then Mars.
    world().findByPath("ARCamera")->transform().setRotation(glm::angleAxis(glm::radians(6.0f), glm::vec3(0, 1, 0)));
    world().runFrames(3);
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "");
    float yaw = std::atan2(2.1f, 5.0f);
    world().findByPath("ARCamera")->transform().setRotation(glm::angleAxis(yaw, glm::vec3(0, 1, 0)));
    world().runFrames(3);
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "Mars");
    EXPECT_EQ(comp<AudioSource>("zv_galaxy/GalaxyTarget/SolarSystem/Mars").lastOneShotClip()->name(), "mars");

    found("zv_galaxy/GalaxyTarget");
    press("zv_galaxy/Canvas/Controls/ToggleButton");
    auto& camera = *world().findByPath("ARCamera");
    EXPECT_EQ(camera.getComponent<Camera>()->clearFlags, Camera::ClearFlags::Skybox);
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/Controls/ToggleButton/Label").text, "AR");
    EXPECT_EQ(camera.getComponent<Skybox>()->material->texture, "assets/textures/sky_nebula.png");
    press("zv_galaxy/Canvas/Controls/ToggleButton");
    EXPECT_EQ(camera.getComponent<Camera>()->clearFlags, Camera::ClearFlags::Depth);

    press("zv_galaxy/Canvas/Controls/LaunchButton");
    EXPECT_EQ(comp<Animator>("zv_galaxy/GalaxyTarget/Shuttle").lastPlayed(), "ShuttleAnim");
    EXPECT_FALSE(comp<Button>("zv_galaxy/Canvas/Controls/LaunchButton").interactable);
    runSeconds(12.0);  // the countdown is over
    EXPECT_EQ(comp<Animator>("zv_galaxy/GalaxyTarget/Shuttle").lastPlayed(), "idleLaunch");
    EXPECT_TRUE(comp<Button>("zv_galaxy/Canvas/Controls/LaunchButton").interactable);
}

TEST_F(ProductTest, TrafficLightTakesTheColourOfTheCardHeldAgainstIt) {
    ASSERT_NE(place("zv_traffic_light"), nullptr);
    world().runFrames(3);
    const std::string light = "zv_traffic_light/TrafficLightTarget/TrafficLight";
    for (const char* lamp : {"Red", "Yellow", "Green"}) EXPECT_FALSE(comp<Light>(light + "/" + lamp).enabled()) << lamp;
    found("zv_traffic_light/TrafficLightTarget");
    EXPECT_TRUE(comp<View>("zv_traffic_light/Canvas/Hint").visible());
    TrackablePose atTheLight{{0.0f, 0.3f, -0.06f}, {1, 0, 0, 0}};
    found("zv_traffic_light/RedCardTarget", atTheLight);
    runSeconds(0.1);
    EXPECT_TRUE(comp<Light>(light + "/Red").enabled());
    EXPECT_FALSE(comp<Light>(light + "/Green").enabled());
    EXPECT_TRUE(comp<Renderer>(light + "/Red").sharedMaterial()->IsKeywordEnabled("_EMISSION"));
    auto& volume = comp<AudioSource>("zv_traffic_light/TrafficLightTarget/Volume");
    EXPECT_EQ(volume.lastOneShotClip()->name(), "stop");
    EXPECT_FLOAT_EQ(volume.lastOneShotVolumeScale(), 1.8f);
    // The red card goes, the green one comes: green, and it stays green after the card has gone.
    found("zv_traffic_light/RedCardTarget", TrackablePose{{-0.3f, 0.0f, 0.6f}, {1, 0, 0, 0}});
    found("zv_traffic_light/GreenCardTarget", atTheLight);
    runSeconds(0.1);
    found("zv_traffic_light/GreenCardTarget", TrackablePose{{0.3f, 0.0f, 0.6f}, {1, 0, 0, 0}});
    runSeconds(0.1);
    EXPECT_TRUE(comp<Light>(light + "/Green").enabled());
    EXPECT_FALSE(comp<Light>(light + "/Red").enabled());
    EXPECT_EQ(volume.lastOneShotClip()->name(), "green");
    EXPECT_FLOAT_EQ(volume.lastOneShotVolumeScale(), 1.7f);
}

TEST_F(ProductTest, DemoTourStepsPagesShapesFadeAndTip) {
    ASSERT_NE(place("zv_demo"), nullptr);
    const std::string tour = "zv_demo/Canvas/Tour";
    world().runFrames(2);
    found("zv_demo/DemoTarget");
    EXPECT_TRUE(comp<View>(tour).visible());
    runSeconds(1.05);  // the shapes take turns once a second
    EXPECT_FALSE(at("zv_demo/DemoTarget/Shapes/Cube").activeSelf());
    EXPECT_TRUE(at("zv_demo/DemoTarget/Shapes/Sphere").activeSelf());
    press(tour + "/NextButton");
    EXPECT_TRUE(comp<View>(tour + "/Pages/Page1").visible());
    EXPECT_FALSE(comp<View>(tour + "/Pages/Page0").visible());
    press(tour + "/FadeButton");
    EXPECT_TRUE(comp<LerpAlpha>("zv_demo/DemoTarget/GlassCube").isFade);
    press(tour + "/TipButton");
    EXPECT_TRUE(comp<View>("zv_demo/Canvas/Tip").visible());
    press(tour + "/TipButton");
    EXPECT_FALSE(comp<View>("zv_demo/Canvas/Tip").visible());
    press(tour + "/ToggleButton");
    EXPECT_FALSE(at("zv_demo/DemoTarget/Spinner").activeSelf());
    press(tour + "/FirstPageButton");
    EXPECT_TRUE(comp<View>(tour + "/Pages/Page0").visible());
    EXPECT_FALSE(comp<View>(tour + "/Pages/Page1").visible());
}

}  // namespace
}  // namespace zk
