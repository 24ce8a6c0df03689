#pragma once
// `zarvik play`: runs a scenario file against the real application on the
// deterministic clock and checks what a user would see (../docs and the
// scenario contract describe the format).

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/log.h"

namespace zk {

class Application;

// The seconds per frame that a run accepts for its deterministic clock: shorter frames would
// make a wait of a few seconds take millions of frames.
inline constexpr double kShortestFrameTime = 1e-4;
inline constexpr double kLongestFrameTime = 10.0;
inline bool isUsableFrameTime(double seconds) {
    return std::isfinite(seconds) && seconds >= kShortestFrameTime && seconds <= kLongestFrameTime;
}

struct PlayOptions {
    std::filesystem::path scenarioFile;
    std::filesystem::path dataDir;  // empty: a new temporary folder
    std::filesystem::path logFile;  // empty: no JSON Lines log
    std::filesystem::path picturesDir;  // the pictures:/ location; empty: pictures/ under the data dir
    std::optional<double> frameTime;
    bool quiet = false;
    // The screen's GL context is made on a thread of its own while the run starts, for a run
    // known to draw (the demo takes a photo); others make it on their first draw, if any.
    bool prepareScreen = false;
    // A camera input in place of the scenario's own (the real tracker runs on it), and its intrinsics.
    std::string camera;
    std::string intrinsics;
};

// A scenario file that cannot be read or does not follow the format (exit 2).
class ScenarioFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An expectation that did not hold (exit 1); the text says what was seen instead.
class ExpectationFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScenarioRun;

// A step kind: gets the step's JSON; throws ExpectationFailed or ScenarioFormatError.
using StepHandler = std::function<void(ScenarioRun& run, const nlohmann::json& step)>;
// A start-section key handled by a platform kind: called before the start scene loads.
using StartHandler = std::function<void(ScenarioRun& run, const nlohmann::json& value)>;

// Step kinds and start keys that platform kinds add (tracking, network, trigger ...).
class ScenarioExtensions {
public:
    static ScenarioExtensions& instance();
    void addStep(const std::string& name, StepHandler handler);
    void addStartKey(const std::string& name, StartHandler handler);
    const StepHandler* step(const std::string& name) const;
    const StartHandler* startKey(const std::string& name) const;

private:
    std::map<std::string, StepHandler> steps_;
    std::map<std::string, StartHandler> startKeys_;
};

class ScenarioRun {
public:
    ScenarioRun(const PlayOptions& options, nlohmann::json scenario);
    ~ScenarioRun();

    // 0 passed, 1 an expectation failed, 2 a bad scenario (messages on stderr).
    int run();

    Application& app() { return *app_; }
    MemorySink& logs() { return *memory_; }
    const std::filesystem::path& scenarioDir() const { return scenarioDir_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const nlohmann::json& scenario() const { return scenario_; }
    // A location (persistent:/..., cache:/..., gallery:/..., readonly:/..., pictures:/...) as a file path.
    std::filesystem::path location(const std::string& location) const;
    // Runs one frame of the application.
    void frame();

private:
    void setUp();
    void placeFiles(const nlohmann::json& files);
    void runStep(const nlohmann::json& step);

    PlayOptions options_;
    nlohmann::json scenario_;
    std::filesystem::path scenarioDir_;
    std::filesystem::path dataDir_;
    std::filesystem::path readOnlyDir_;
    bool ownsDataDir_ = false;
    std::shared_ptr<MemorySink> memory_;
    std::shared_ptr<LogSink> console_;
    std::shared_ptr<LogSink> jsonLog_;
    std::unique_ptr<Application> app_;
    std::size_t untilLogCursor_ = 0;
};

int runPlayCommand(const PlayOptions& options);

// Compares JSON values: numbers within tolerance, everything else exactly.
bool jsonMatches(const nlohmann::json& expected, const nlohmann::json& actual, double tolerance);

}  // namespace zk
