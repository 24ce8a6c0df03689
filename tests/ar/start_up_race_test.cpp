// A fresh start of the shipped AR scene with the product not yet on the device: whether the
// verifier's answer (it comes from a worker thread) lands before the scene's first frame or
// some frames after it, the start goes on to the download once the answer says "connected".

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "ar/ar_scene_manager.h"
#include "cli/scenario.h"
#include "test_support.h"

namespace zk {
namespace {

using nlohmann::json;

// One start: the verifier still pending for `lateFrames` frames of the scene (none: it has
// answered before the first frame), then verified.
json startWithAnswerAfter(int lateFrames) {
    json steps = json::array();
    if (lateFrames > 0) {
        steps.push_back({{"frames", lateFrames}});
        steps.push_back({{"expect_no_log", "Downloading for:"}});
        steps.push_back({{"expect", {{"object", "Canvas/InternetErrorView"}, {"active", false}}}});
        steps.push_back({{"network", {{"verifier", "verified"}}}});
    }
    steps.push_back({{"frames", 3}});
    steps.push_back({{"expect_log", "Downloading for: zv_human_anatomy"}, {"exact", true}, {"count", 1}});
    steps.push_back({{"expect", {{"object", "Canvas/InternetErrorView"}, {"active", false}}}});
    return {{"start_scene", "ARScene"},
            {"content_server", "none"},
            {"network", {{"device", "wifi"}, {"verifier", lateFrames > 0 ? "pending" : "verified"}}},
            {"prefs", {{"VeskoSeries", "zv_human_anatomy"}, {"FirstRun", 1}}},
            {"steps", steps}};
}

TEST(StartUpRace, EveryFreshStartDownloadsWhenTheVerifierAnswers) {
    test::TempDir dir;
    const auto began = std::chrono::steady_clock::now();
    for (int late : {0, 1, 2, 3, 4, 5, 6, 8, 10, 13, 20, 30}) {
        // A new process starts with no connection seen.
        ARSceneManager::TthereIsConnection = false;
        ARSceneManager::connectionAttempt = false;
        PlayOptions options;
        options.scenarioFile = dir.path() / "start.json";
        options.dataDir = dir.path() / ("run" + std::to_string(late));
        options.quiet = true;
        ScenarioRun run(options, startWithAnswerAfter(late));
        EXPECT_EQ(run.run(), 0) << "the verifier answered " << late << " frames after the first";
    }
    ARSceneManager::TthereIsConnection = false;
    ARSceneManager::connectionAttempt = false;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

// A "no connection" answer that comes late still shows the internet-error View and starts nothing.
TEST(StartUpRace, ALateOfflineAnswerShowsTheInternetError) {
    test::TempDir dir;
    ARSceneManager::TthereIsConnection = false;
    ARSceneManager::connectionAttempt = false;
    json scenario = {{"start_scene", "ARScene"},
                     {"content_server", "none"},
                     {"network", {{"device", "none"}, {"verifier", "pending"}}},
                     {"prefs", {{"VeskoSeries", "zv_human_anatomy"}, {"FirstRun", 1}}},
                     {"steps",
                      {{{"frames", 5}},
                       {{"expect", {{"object", "Canvas/InternetErrorView"}, {"active", false}}}},
                       {{"network", {{"verifier", "offline"}}}},
                       {{"frames", 3}},
                       {{"expect_log", "Returned internet status: Offline"}, {"exact", true}, {"count", 1}},
                       {{"expect", {{"object", "Canvas/InternetErrorView"}, {"component", "View"}, {"field", "visible"}, {"equals", true}}}},
                       {{"seconds", 6}},
                       {{"expect_no_log", "Initializing:"}}}}};
    PlayOptions options;
    options.scenarioFile = dir.path() / "start.json";
    options.dataDir = dir.path() / "run";
    options.quiet = true;
    ScenarioRun run(options, scenario);
    EXPECT_EQ(run.run(), 0);
    ARSceneManager::TthereIsConnection = false;
    ARSceneManager::connectionAttempt = false;
}

}  // namespace
}  // namespace zk
