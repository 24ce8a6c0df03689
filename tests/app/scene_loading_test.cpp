/*
 * Checks components that store menu choices and the first-run state in the preferences, and the
 * loader that shows a canvas while a scene loads. The preference tests act on a component and read
 * the key back through prefs(). The loader tests start a load by name, by number or through a
 * hand-driven ControlledLoad, then look at the canvas, the log, the asset cache or the running
 * routines, stepping the World where time has to pass.
 */
#include <gtest/gtest.h>

#include "app/first_run.h"
#include "app/loading_screen.h"
#include "app/series_name.h"
#include "app/simple_scene_loader.h"
#include "shell_fixture.h"

namespace zk {
namespace {

using SceneLoadingTest = test::ShellTest;

TEST_F(SceneLoadingTest, ProductChosenTwiceKeepsTheLastKey) {
    auto* series = object("Menu").addComponent<SeriesName>();
    series->ThisVeskoTitle("zv_demo");
    series->ThisVeskoTitle("zv_human_anatomy");
    EXPECT_EQ(series->veskoSeriesName, "zv_human_anatomy");
    EXPECT_EQ(prefs().GetString("VeskoSeries"), "zv_human_anatomy");
}

TEST_F(SceneLoadingTest, ChangeCurrentButtonLogsAndStoresTheName) {
    auto* screen = object("Menu").addComponent<LoadingScreen>();
    screen->ChangeCurrentButton("GalaxyButton");
    // Only the newest log line is compared, so earlier output does not matter.
    EXPECT_TRUE(logs.texts().back() == "Button pressed: GalaxyButton");
    EXPECT_EQ(prefs().GetString("buttonName"), "GalaxyButton");
}

// The FirstRun key on creation and the View on the first frame, for each stored state.
TEST_F(SceneLoadingTest, FirstRunViewFollowsTheStoredKey) {
    struct Case {
        // An empty value means the key is absent, which is a different start from a stored 0
        // although both show the View.
        std::optional<int> stored;
        int after;
        bool shown;
    };
    for (Case c : {Case{std::nullopt, 0, true}, Case{0, 0, true}, Case{1, 1, false}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        // The passes share one preference store, so the key left by the previous pass must go
        // before a row can start without one.
        prefs().DeleteKey("FirstRun");
        if (c.stored) prefs().SetInt("FirstRun", *c.stored);
        SceneObject& help = hiddenObject("Help");
        auto* view = help.addComponent<View>();
        // The holder stays inactive until firstRunView is assigned, so the component already has
        // its View when it is activated.
        SceneObject& holder = hiddenObject("FirstRun");
        auto* firstRun = holder.addComponent<FirstRun>();
        firstRun->firstRunView = view;
        holder.setActive(true);  // created now, as a scene load would
        EXPECT_TRUE(prefs().HasKey("FirstRun"));
        EXPECT_EQ(prefs().GetInt("FirstRun"), c.after);
        // The key is checked before this step and the View after it, because the View's state is
        // settled on the first frame.
        world().step();
        EXPECT_EQ(view->visible(), c.shown);
        world().destroyImmediate(&holder);
        world().destroyImmediate(&help);
    }
}

TEST_F(SceneLoadingTest, EndAndResetFirstRunWriteTheKey) {
    auto* firstRun = object("FirstRun").addComponent<FirstRun>();
    firstRun->EndFirstRun();
    EXPECT_EQ(prefs().GetInt("FirstRun"), 1);
    // Resetting stores 0 rather than deleting the key. By the table above, a later creation then
    // shows the View again.
    firstRun->ResetFirstRun();
    EXPECT_EQ(prefs().GetInt("FirstRun"), 0);
}

// An asset that nothing holds stays in the World's cache until unused assets are unloaded.
TEST_F(SceneLoadingTest, LoadingByNameUnloadsUnusedAssetsByNumberDoesNot) {
    for (bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "by name" : "by number");
        world().cacheAsset("unused-texture", std::make_shared<int>(7));
        // This local pointer is a second owner beside the cache, so unloading must spare the
        // asset. The unused texture has no owner but the cache.
        auto held = std::make_shared<int>(8);
        world().cacheAsset("held-texture", held);
        SceneObject& canvas = hiddenObject("LoadingCanvas");
        auto* loader = object("Loader").addComponent<SimpleSceneLoader>();
        loader->loadingCanvas = &canvas;
        if (byName) loader->LoadSceneNameWithLoading("ARScene");
        else loader->LoadSceneNumberWithLoading(1);
        // The entry must be gone exactly when byName is true, so the load by number is also
        // checked for leaving the cache alone.
        EXPECT_EQ(world().cachedAsset("unused-texture") == nullptr, byName);
        EXPECT_NE(world().cachedAsset("held-texture"), nullptr);
        EXPECT_TRUE(canvas.activeSelf());
        EXPECT_EQ(logs.count("Loading scene"), 1u);
        EXPECT_EQ(logs.count("Progress"), 1u);
        EXPECT_EQ(loader->runningRoutines(), 2u);  // LoadSL and its wait for the load
        world().destroyImmediate(&canvas);
        world().destroyImmediate(&loader->sceneObject());
        // The counts above expect one line per pass, so the second pass needs an empty log.
        logs.sink().clear();
    }
}

// A load whose progress the test sets; it notes the game time of every look at isDone().
struct ControlledLoad {
    // Must be set before the first isDone() call, which reads the game time through it.
    World* world = nullptr;
    float value = 0.0f;
    bool done = false;
    // Mutable because isDone() is const yet records each call.
    mutable std::vector<double> looks;
    float progress() const { return value; }
    bool isDone() const {
        looks.push_back(world->time().time);
        return done;
    }
};

TEST_F(SceneLoadingTest, WaitBetweenLooksIsProgressOverNinetyPercentOfASecondPlusOneFrame) {
    // Falls back to a sixtieth of a second while deltaTime is still 0.
    const double frame = world().time().deltaTime > 0 ? world().time().deltaTime : 1.0 / 60.0;
    // The wait is progress / 0.9 seconds, at most 1. Progress 0.45 gives 0.45 / 0.9 = 0.5 s plus a
    // frame, while 0.9 and 1.0 both give 1 s plus a frame.
    struct Case {
        float progress;
        double gap;  // game time between the first and the second look
    };
    // A wait of 0 s still lasts until the next frame, then one more frame follows.
    for (Case c : {Case{0.0f, 2 * frame}, Case{0.45f, 0.5 + frame}, Case{0.9f, 1.0 + frame}, Case{1.0f, 1.0 + frame}}) {
        SCOPED_TRACE(c.progress);
        SceneObject& canvas = object("LoadingCanvas");
        auto* loader = object("Loader").addComponent<SimpleSceneLoader>();
        loader->loadingCanvas = &canvas;
        auto load = std::make_shared<ControlledLoad>();
        load->world = &world();
        load->value = c.progress;
        // Runs the wait routine on its own, without a real scene load, so progress and completion
        // change only when the test says so.
        loader->StartRoutine(loader->WaitForLoad(load));
        ASSERT_EQ(load->looks.size(), 1u);  // the first look happens inside the start
        // The bound turns a routine that never looks again into a failed assertion instead of a
        // hang. With frames of 1/60 s, 200 steps cover about 3.3 s, well beyond the longest gap of
        // about 1.02 s.
        for (int i = 0; i < 200 && load->looks.size() < 2; ++i) world().step();
        ASSERT_EQ(load->looks.size(), 2u);
        EXPECT_NEAR(load->looks[1] - load->looks[0], c.gap, 1e-6);
        EXPECT_TRUE(canvas.activeSelf());

        // The routine notices this only at its next look, so frames are stepped until it has
        // ended, and only then must the canvas be hidden.
        load->done = true;
        for (int i = 0; i < 200 && loader->runningRoutines() > 0; ++i) world().step();
        EXPECT_FALSE(canvas.activeSelf());
        world().destroyImmediate(&canvas);
        world().destroyImmediate(&loader->sceneObject());
    }
}

TEST_F(SceneLoadingTest, LoadThatCannotStartHidesTheCanvasInsteadOfCrashing) {
    SceneObject& canvas = object("LoadingCanvas");
    auto* loader = object("Loader").addComponent<SimpleSceneLoader>();
    loader->loadingCanvas = &canvas;
    // No frame is stepped after this call, so the error line and the hidden canvas must both come
    // from within it. The fixture's scene "Test" stays active.
    loader->LoadSceneNameWithLoading("NoSuchScene");
    EXPECT_TRUE(logs.contains("Scene 'NoSuchScene' couldn't be loaded"));
    EXPECT_FALSE(canvas.activeSelf());
    EXPECT_EQ(world().activeScene()->name(), "Test");
}

TEST_F(SceneLoadingTest, AsyncLoadReplacesTheSceneAndLogsItsFirstProgress) {
    SceneObject& canvas = hiddenObject("LoadingCanvas");
    auto* loader = object("Loader").addComponent<SimpleSceneLoader>();
    loader->loadingCanvas = &canvas;
    loader->LoadSceneNumberWithLoading(1);
    EXPECT_TRUE(stepUntil([&] { return activeSceneIs("ARScene"); }));
    auto texts = logs.texts();
    auto at = std::find(texts.begin(), texts.end(), "Loading scene");
    // Checked first because at + 1 may not be formed from the end iterator. The second check makes
    // sure that a line follows.
    ASSERT_NE(at, texts.end());
    ASSERT_NE(at + 1, texts.end());
    // How far the worker thread has got at the first report varies between runs, so three values
    // are accepted. The progress line must directly follow "Loading scene".
    EXPECT_TRUE(at[1] == "Progress0" || at[1] == "Progress0.5" || at[1] == "Progress0.9") << at[1];
}

}  // namespace
}  // namespace zk
