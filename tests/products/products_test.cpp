// The shipped products (data/products): each packs with the real packer, its bundle opens and
// its root object is built with every component type of the application and placed in a
// World; then one lesson path per product runs on the placed content, as a user would take it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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
#include "platform/render/gltf_loader.h"
#include "platform/render/mesh.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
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

// The bundles are made again byte for byte from the same sources (what the content server
// serves does not change under a rebuild), and each stays small enough to download: under 8 MB.
TEST(ProductBundles, AreDeterministicAndSmall) {
    ASSERT_TRUE(PackedProducts::get().summary().ok());
    test::TempDir again;
    ASSERT_TRUE(pack::packAll(test::sourceDir() / "data" / "products", again.path()).ok());
    for (const auto& key : kProducts) {
        SCOPED_TRACE(key);
        const auto first = pack::bundleFolder(PackedProducts::get().root()) / key;
        const auto second = pack::bundleFolder(again.path()) / key;
        ASSERT_TRUE(fs::exists(first) && fs::exists(second));
        EXPECT_LT(fs::file_size(first), 8u * 1000u * 1000u);
        EXPECT_TRUE(test::readFile(first) == test::readFile(second)) << "packing " << key << " twice gives different bundles";
    }
}

// The galaxy's skies and the planets' surfaces wrap round the sphere: each is a panorama whose
// right edge meets its left edge as smoothly as any two neighbouring columns meet, and the skies
// are large enough to stay sharp drawn over the whole screen.
TEST(ProductBundles, GalaxyPanoramasAreSharpAndWrapWithoutASeam) {
    ASSERT_TRUE(PackedProducts::get().summary().ok());
    auto bundle = ContentBundle::openSync(pack::bundleFolder(PackedProducts::get().root()) / "zv_galaxy");
    ASSERT_TRUE(bundle);
    const std::vector<std::string> skies = {"sky_milky_way", "sky_nebula", "sky_deep_space"};
    const std::vector<std::string> bodies = {"sun", "mercury", "venus", "earth", "mars", "jupiter", "saturn", "uranus", "neptune", "moon"};
    auto columnStep = [](const render::Texture& t, int a, int b) {
        double sum = 0;
        for (int y = 0; y < t.height; ++y) {
            const auto p = t.pixel(a, y), q = t.pixel(b, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
        return sum / t.height;
    };
    for (const auto& list : {skies, bodies}) {
        for (const auto& name : list) {
            SCOPED_TRACE(name);
            auto bytes = bundle->readEntry("assets/textures/" + name + ".png");
            ASSERT_TRUE(bytes);
            std::string error;
            auto t = render::Texture::loadPng(*bytes, &error);
            ASSERT_TRUE(t) << error;
            EXPECT_EQ(t->width, 2 * t->height);
            if (list == skies) {
                EXPECT_GE(t->width, 2048);
            }
            double inside = 0;
            for (int x = 0; x + 1 < t->width; ++x) inside += columnStep(*t, x, x + 1);
            inside /= t->width - 1;
            EXPECT_LE(columnStep(*t, t->width - 1, 0), 2.0 * inside + 1.0) << "a seam where the panorama's edges meet";
        }
    }
}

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
            if (r->mesh.ends_with(".json") || r->mesh.ends_with(".glb")) meshes.insert(r->mesh);
            else EXPECT_TRUE(std::set<std::string>({"cube", "sphere", "quad", "cylinder"}).count(r->mesh)) << r->mesh;
        }
        for (const auto& m : meshes) {
            auto bytes = bundle->readEntry(m);
            ASSERT_TRUE(bytes) << m << " is not in the bundle";
            std::string error;
            if (m.ends_with(".glb")) {
                auto loaded = render::loadGltfMeshes(*bytes, &error);
                ASSERT_TRUE(loaded && !loaded->empty()) << m << ": " << error;
                EXPECT_FALSE(loaded->front().uvs.empty()) << m << " has no texture coordinates";
            } else {
                EXPECT_TRUE(render::loadMesh(*bytes, &error)) << m << ": " << error;
            }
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
    // The bronchi's marker hangs from the airways, with the leader line to its label's anchor.
    const std::string bronchi = lungs + "/LungModel/Trachea/Labels/Bronchi";
    EXPECT_TRUE(at(bronchi).activeSelf());
    EXPECT_TRUE(comp<View>(lungs + "/Canvas/Menu/LungsLabel/PageBronchi").visible());
    world().runFrames(2);
    const auto& line = comp<LineRenderer>(bronchi + "/Leader").positions;
    ASSERT_EQ(line.size(), 2u);
    // (within a frame's motion of the parts, which are still moving apart)
    EXPECT_LT(glm::distance(line[0], at(bronchi).transform().position()), 1e-3f);
    EXPECT_LT(glm::distance(line[1], at(bronchi + "/Anchor").transform().position()), 1e-3f);
    EXPECT_GT(glm::distance(line[0], line[1]), 0.05f);
    press(lungs + "/Canvas/Menu/LungsLabel/PageBronchi/LabelBronchi");
    EXPECT_EQ(clipName(lungs + "/Narration"), "lungs_bronchi");
    press(lungs + "/Canvas/Menu/CloseButton");
    EXPECT_EQ(comp<Animator>(lungs + "/LungModel").lastPlayed(), "LungsJoin");
    EXPECT_FALSE(at(bronchi).activeSelf());
    EXPECT_FALSE(comp<View>(lungs + "/Canvas/Menu/LungsLabel/PageBronchi").visible());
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
    // The food keeps to the tract wherever the panel lies: found half a metre ahead and turned,
    // the marker stays on the model all the way from the mouth to the rectum.
    press(digestive + "/Canvas/Menu/ResetButton");
    const TrackablePose away{{0.1f, -0.05f, 0.5f}, glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0))};
    found(digestive, away);
    press(digestive + "/Canvas/Menu/ProcessButton");
    auto& tract = at(digestive + "/DigestiveModel").transform();
    float lowest = 1.0f;
    for (int second = 0; second < 30; ++second) {
        const glm::vec3 onModel = tract.inverseTransformPoint(at(digestive + "/FoodMarker").transform().position());
        EXPECT_LT(std::abs(onModel.x), 0.4f) << "after " << second << " s";
        EXPECT_LT(std::abs(onModel.z), 0.3f) << "after " << second << " s";
        EXPECT_LT(onModel.y, 1.1f);
        lowest = std::min(lowest, onModel.y);
        runSeconds(1.0);
    }
    EXPECT_LT(lowest, -0.5f) << "the food does not reach the rectum";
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
    // Before its panel is found nothing of the solar system is drawn or picked.
    EXPECT_FALSE(comp<Renderer>("zv_galaxy/GalaxyTarget/SolarSystem/Sun").enabled());
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "");
    EXPECT_EQ(comp<AudioSource>("zv_galaxy/GalaxyTarget/SolarSystem/Sun").oneShotCount(), 0);
    found("zv_galaxy/GalaxyTarget");
    world().runFrames(3);
    EXPECT_TRUE(comp<Renderer>("zv_galaxy/GalaxyTarget/SolarSystem/Sun").enabled());
    // The camera looks straight ahead, at the sun.
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "Sun");
    EXPECT_EQ(comp<AudioSource>("zv_galaxy/GalaxyTarget/SolarSystem/Sun").oneShotCount(), 1);
    // Turned up, over the orbits: empty space. Then towards Mars, wherever its orbit has taken it.
    auto& view = world().findByPath("ARCamera")->transform();
    view.setRotation(glm::angleAxis(glm::radians(-20.0f), glm::vec3(1, 0, 0)));
    world().runFrames(3);
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "");
    const std::string mars = "zv_galaxy/GalaxyTarget/SolarSystem/MarsOrbit/Mars";
    runSeconds(5.0);
    const glm::vec3 seen = at(mars).transform().position() - view.position();
    EXPECT_GT(glm::distance(at(mars).transform().position(), at("zv_galaxy/GalaxyTarget/SolarSystem/Sun").transform().position()), 1.0f);
    view.setRotation(glm::angleAxis(std::atan2(seen.x, seen.z), glm::vec3(0, 1, 0)) *
                     glm::angleAxis(-std::atan2(seen.y, std::hypot(seen.x, seen.z)), glm::vec3(1, 0, 0)));
    world().runFrames(2);  // the pick is made in a physics step
    EXPECT_EQ(comp<Text>("zv_galaxy/Canvas/PlanetName").text, "Mars");
    EXPECT_EQ(comp<AudioSource>(mars).lastOneShotClip()->name(), "mars");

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

// Sampled poses of the shipped bundle: every planet keeps its distance from the sun while it
// goes round it, the inner ones faster, and turns on an axis that keeps its direction in space.
TEST_F(ProductTest, GalaxyPlanetsOrbitTheSunTheInnerOnesFaster) {
    ASSERT_NE(place("zv_galaxy"), nullptr);
    found("zv_galaxy/GalaxyTarget");
    const std::string system = "zv_galaxy/GalaxyTarget/SolarSystem/";
    const std::vector<std::string> planets = {"Mercury", "Venus", "Earth", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune"};
    auto& sun = at(system + "Sun").transform();
    // The plane of the orbits: its up is the sun's parent's up.
    const glm::vec3 up = at("zv_galaxy/GalaxyTarget/SolarSystem").transform().rotation() * glm::vec3(0, 1, 0);
    struct Pose {
        glm::vec3 offset;
        glm::quat rotation;
    };
    auto poses = [&] {
        std::vector<Pose> out;
        for (const auto& p : planets) {
            auto& t = at(system + p + "Orbit/" + p).transform();
            out.push_back({t.position() - sun.position(), t.rotation()});
        }
        return out;
    };
    const auto before = poses();
    runSeconds(0.5);
    const auto after = poses();
    float lastRadius = 0.0f, lastSwept = glm::pi<float>();
    for (std::size_t i = 0; i < planets.size(); ++i) {
        SCOPED_TRACE(planets[i]);
        const float radius = glm::length(before[i].offset);
        EXPECT_NEAR(glm::length(after[i].offset), radius, 1e-3f);
        EXPECT_GT(radius, lastRadius);
        EXPECT_NEAR(glm::dot(before[i].offset, up), 0.0f, 1e-3f) << "off the plane of the orbits";
        // The angle swept about the sun, in the plane of the orbits, always the same way round.
        const float swept = std::atan2(glm::dot(glm::cross(before[i].offset, after[i].offset), up), glm::dot(before[i].offset, after[i].offset));
        EXPECT_GT(swept, 0.01f);
        EXPECT_LT(swept, lastSwept) << "not slower than the planet inside it";
        lastRadius = radius;
        lastSwept = swept;
        // It turned on its axis, and the axis points the same way.
        const glm::vec3 axis0 = before[i].rotation * glm::vec3(0, 1, 0), axis1 = after[i].rotation * glm::vec3(0, 1, 0);
        EXPECT_LT(glm::length(axis0 - axis1), 1e-3f) << "its axis turned";
        const glm::vec3 side0 = before[i].rotation * glm::vec3(1, 0, 0), side1 = after[i].rotation * glm::vec3(1, 0, 0);
        EXPECT_GT(glm::length(side0 - side1), 0.02f) << "it does not turn on its axis";
    }
    // Uranus turns on its side.
    EXPECT_LT(std::abs(glm::dot(after[6].rotation * glm::vec3(0, 1, 0), up)), 0.2f);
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

// What the lesson's clips moved goes back when the lesson is reset: the zoomed heart and its
// opened labels return to their rest pose with the heartbeat, and the exploded lungs join.
TEST_F(ProductTest, ResetReturnsWhatTheClipsMovedToRest) {
    ASSERT_NE(place("zv_human_anatomy"), nullptr);
    const std::string heart = "zv_human_anatomy/HeartTarget";
    world().runFrames(2);
    found(heart);
    const glm::vec3 marker = at(heart + "/HeartModel/Body/Markers/Valves").transform().localPosition;
    press(heart + "/Canvas/Menu/OpenButton");
    runSeconds(1.3);
    press(heart + "/Canvas/Menu/ZoomInButton");
    runSeconds(1.6);
    EXPECT_NEAR(at(heart + "/HeartModel/Body").transform().localScale.x, 1.8f, 1e-4f);
    press(heart + "/Canvas/Menu/ResetButton");
    world().step();
    EXPECT_NEAR(at(heart + "/HeartModel/Body").transform().localScale.x, 1.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(at(heart + "/HeartModel/Body/Markers/Valves").transform().localPosition, marker), 0.0f, 1e-4f);

    const std::string lungs = "zv_human_anatomy/LungsTarget";
    found(lungs);
    const float leftX = at(lungs + "/LungModel/LeftLung").transform().localPosition.x;
    press(lungs + "/Canvas/Menu/OpenButton");
    runSeconds(1.6);
    EXPECT_LT(at(lungs + "/LungModel/LeftLung").transform().localPosition.x, leftX - 0.25f);  // exploded
    press(lungs + "/Canvas/Menu/CloseButton");
    runSeconds(1.6);
    EXPECT_NEAR(at(lungs + "/LungModel/LeftLung").transform().localPosition.x, leftX, 1e-4f);
}

// Every animation state and legacy clip of the shipped products moves what it animates: with
// the rest of the product hidden and every other animation held, a screenshot at the state's
// start and one part-way through differ. Animators that share a controller (the quiz's buttons)
// are walked once, on an instance that is on screen.
class AnimationWalk : public ProductTest {
protected:
    // The lessons lay out their menus in pixels of a 1280 x 720 screen.
    static constexpr int kW = 1280, kH = 720;

    render::Texture shot() {
        std::string error;
        auto image = Services::get<RenderService>()->readScreen(&error);
        if (!image) throw std::runtime_error("no screenshot: " + error);
        return *image;
    }
    static int differingPixels(const render::Texture& a, const render::Texture& b) {
        int n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const auto p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30) ++n;
            }
        return n;
    }
    // Shows only the branch of `root` that holds `o`: its ancestors active and shown, the other
    // panels of the product away, every other animation held still.
    void isolate(SceneObject& root, SceneObject& o, Component& keep) {
        SCOPED_TRACE(o.path());
        for (auto& child : root.children()) child->setActive(o.isDescendantOf(*child) || child.get() == &o);
        for (SceneObject* a = &o; a && a != &root; a = a->parent()) {
            a->setActive(true);
            if (auto* view = a->getComponent<View>()) view->Show(true);
            if (auto* group = a->getComponent<CanvasGroup>()) group->alpha = 1.0f;
        }
        for (auto* c : world().findObjectsOfType<Animator>(true)) c->setEnabled(c == &keep);
        for (auto* c : world().findObjectsOfType<LegacyAnimation>(true)) c->setEnabled(c == &keep);
        for (SceneObject* a = &o; a; a = a->parent())
            if (auto* trackable = a->getComponent<Trackable>()) trackable->reportStatus(TrackingStatus::TRACKED, TrackingStatusDetail::NONE);
        world().step();
        // A model is framed from the viewer's side (-Z), around the renderers under it; the UI
        // draws over the whole screen.
        if (!o.getComponent<RectTransform>()) {
            glm::vec3 lo(1e9f), hi(-1e9f);
            std::function<void(SceneObject&)> grow = [&](SceneObject& n) {
                if (!n.activeInHierarchy()) return;
                if (n.getComponent<Renderer>()) {
                    const glm::vec3 s = n.transform().lossyScale();
                    const float r = 0.5f * std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
                    lo = glm::min(lo, n.transform().position() - glm::vec3(r));
                    hi = glm::max(hi, n.transform().position() + glm::vec3(r));
                }
                for (auto& c : n.children()) grow(*c);
            };
            grow(o);
            ASSERT_LE(lo.x, hi.x) << o.path() << " has nothing to draw";
            const float radius = 0.5f * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
            auto& cam = at("ARCamera").transform();
            cam.localRotation = glm::quat(1, 0, 0, 0);
            cam.localPosition = 0.5f * (lo + hi) - glm::vec3(0, 0, radius + 1.4f * radius / std::tan(glm::radians(10.0f)));
        }
    }
    // The start of a state (or clip), then `part` of its length on: how many pixels changed.
    template <class Start>
    int changeOver(float length, Start start) {
        start();
        world().step();
        const render::Texture first = shot();
        runSeconds(std::max(0.05f, 0.4f * length));
        const render::Texture later = shot();
        // ZARVIK_WALK_SHOTS=DIR keeps the pictures, to look at what the walk saw.
        if (const char* keep = std::getenv("ZARVIK_WALK_SHOTS")) {
            const std::string n = std::to_string(++shots_);
            first.savePng(fs::path(keep) / (n + "a.png"), nullptr);
            later.savePng(fs::path(keep) / (n + "b.png"), nullptr);
        }
        return differingPixels(first, later);
    }
    int shots_ = 0;
};

TEST_F(AnimationWalk, EveryStateAndClipOfTheProductsMovesWhatItAnimates) {
    Services::get<RenderService>()->setSize(kW, kH);
    auto* camera = at("ARCamera").getComponent<Camera>();
    camera->clearFlags = Camera::ClearFlags::SolidColor;
    camera->backgroundColor = {0, 0, 0, 1};
    camera->fieldOfView = 20.0f;  // a narrow view keeps the small models beyond the near plane
    int walked = 0;
    for (const std::string key : {"zv_human_anatomy", "zv_galaxy", "zv_traffic_light", "zv_demo"}) {
        SceneObject* root = place(key);
        ASSERT_NE(root, nullptr);
        world().runFrames(2);
        if (key == "zv_human_anatomy") {
            // The quiz's answer buttons exist once a quiz is open.
            found(key + "/HeartTarget");
            press(key + "/HeartTarget/Canvas/Menu/QuizButton");
            press(key + "/QuizCanvas/QuizView/Models/Heart/Questions/Q0");
            world().runFrames(2);
            ASSERT_GT(at(key + "/QuizCanvas/QuizView/Slot1").childCount(), 0u);
        }
        std::set<std::string> controllers;
        for (Animator* animator : world().findObjectsOfType<Animator>(true)) {
            SceneObject& o = animator->sceneObject();
            if (!o.isDescendantOf(*root)) continue;
            bool drawable = false;
            for (SceneObject* a = &o; a; a = a->parent()) drawable = drawable || a->getComponent<Canvas>();
            if (o.getComponent<RectTransform>() && !drawable) continue;  // a template, walked through its instances
            const std::string name = animator->controller ? animator->controller->name : o.path();
            if (!controllers.insert(name).second) continue;
            const auto& states = animator->controller ? animator->controller->layers[0].states : animator->layers[0].states;
            for (const auto& state : states) {
                if (state.duration <= 0.0f) continue;  // a still pose
                SCOPED_TRACE(o.path() + " state \"" + state.name + "\"");
                isolate(*root, o, *animator);
                const float length = state.keyframes ? std::min(state.duration, state.keyframes->length) : state.duration;
                const int changed = changeOver(length, [&] {
                    // Start it from its beginning: a state that is playing would go on.
                    for (const auto& other : states)
                        if (other.name != state.name) {
                            animator->Play(other.name);
                            world().step();
                            break;
                        }
                    animator->Play(state.name);
                });
                EXPECT_GT(changed, 15) << "the picture did not change";
                ++walked;
                if (std::getenv("ZARVIK_WALK_SHOTS")) std::printf("%d %s %s\n", walked, o.path().c_str(), state.name.c_str());
            }
        }
        for (LegacyAnimation* anim : world().findObjectsOfType<LegacyAnimation>(true)) {
            SceneObject& o = anim->sceneObject();
            if (!o.isDescendantOf(*root)) continue;
            for (const auto& clip : anim->clips) {
                SCOPED_TRACE(o.path() + " clip \"" + clip.name + "\"");
                isolate(*root, o, *anim);
                EXPECT_GT(changeOver(clip.length, [&] { anim->Play(clip.name); }), 15) << "the picture did not change";
                ++walked;
            }
        }
        world().destroyImmediate(root);
    }
    // Heart 5, lungs 3, digestive 2 + 2 + 2, urinary 2 + 2, kidney 3, nephron 3, skeleton 1,
    // quiz lock 2, quiz answer 2, shuttle 2, the orbits (their first layer, the sun turning) 1.
    EXPECT_EQ(walked, 32);
}

}  // namespace
}  // namespace zk
