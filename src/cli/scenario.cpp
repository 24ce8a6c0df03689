/*
 * Plays a JSON scenario against the application without a window loop: it prepares data, settings
 * and logging, starts the application in a scene, then runs the listed steps one by one.
 * runPlayCommand reads and parses the file, ScenarioRun::run calls setUp once and runStep for each
 * step, and frames advance only when a step asks for them. Two exception types carry the outcome:
 * ScenarioFormatError for a scenario that is itself wrong, ExpectationFailed for an application
 * that did not behave as told. ScenarioExtensions is the process-wide table through which further
 * step kinds and start keys are added.
 */
#include "cli/scenario.h"
#include "cli/camera_choice.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sodium.h>

#include "cli/application.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

// Built on first use, so code that registers handlers early does not depend on the order in which
// globals are initialised.
ScenarioExtensions& ScenarioExtensions::instance() {
    static ScenarioExtensions e;
    return e;
}
// Assignment by key means that a second registration under the same name replaces the first.
void ScenarioExtensions::addStep(const std::string& name, StepHandler handler) { steps_[name] = std::move(handler); }
void ScenarioExtensions::addStartKey(const std::string& name, StartHandler handler) { startKeys_[name] = std::move(handler); }
// Null means that no such step is registered; runStep uses that to tell step kinds from a step's
// options.
const StepHandler* ScenarioExtensions::step(const std::string& name) const {
    auto it = steps_.find(name);
    return it == steps_.end() ? nullptr : &it->second;
}
// Null tells setUp that no handler is registered for the key, which it treats as an error for a
// key that is present and skips for the defaults it would add.
const StartHandler* ScenarioExtensions::startKey(const std::string& name) const {
    auto it = startKeys_.find(name);
    return it == startKeys_.end() ? nullptr : &it->second;
}

// Compares recursively, with the tolerance applied to each pair of numbers at whatever depth. With
// 0.0001, [1, 2] matches [1.0, 2.00005], since the second pair differs by 0.00005, but not [1,
// 2.001]. Arrays must agree in length and order.
bool jsonMatches(const json& expected, const json& actual, double tolerance) {
    if (expected.is_number() && actual.is_number())
        return std::fabs(expected.get<double>() - actual.get<double>()) <= tolerance;
    if (expected.is_array() && actual.is_array()) {
        if (expected.size() != actual.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!jsonMatches(expected[i], actual[i], tolerance)) return false;
        return true;
    }
    if (expected.is_object() && actual.is_object()) {
        // Equal sizes plus the presence of each expected key mean that both objects have exactly
        // the same keys, so no second pass over the actual ones is needed.
        if (expected.size() != actual.size()) return false;
        for (auto& [k, v] : expected.items()) {
            if (!actual.contains(k) || !jsonMatches(v, actual[k], tolerance)) return false;
        }
        return true;
    }
    // Reached for strings, booleans and null, which must be equal, and for values of different
    // kinds, which then do not match.
    return expected == actual;
}

namespace {

// Returns a reference into the given object, so the result must not outlive it. A missing key is
// the scenario's mistake and therefore a format error.
const json& require(const json& step, const char* key, const char* stepName) {
    if (!step.contains(key)) throw ScenarioFormatError(std::string("step \"") + stepName + "\" needs \"" + key + "\"");
    return step[key];
}

std::string requireString(const json& obj, const char* key, const char* stepName) {
    const json& v = require(obj, key, stepName);
    if (!v.is_string()) throw ScenarioFormatError(std::string("\"") + key + "\" of step \"" + stepName + "\" must be a string");
    return v.get<std::string>();
}

// Gives 64 lower-case digits for the 32 bytes, high half first: the byte 0xAF becomes "af". The
// comparison in expect_file is by text, so a scenario must write its digest in lower case.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Keys that setUp accepts in its first check even without a handler. One that needs a handler and
// has none is refused later as not supported yet, which is a different message from an unknown
// key.
const std::vector<std::string> kStartKeys = {"start_scene", "content_server", "network", "prefs", "files",
                                             "microphones", "microphone_input", "steps", "settings", "description", "scenes"};

}  // namespace

void registerInputSteps();
void registerPhysicsSteps();
void registerDeviceSteps();
void registerAudioStartKeys();
void registerRenderSteps();
void registerGallerySteps();
void registerCoverageSteps();
void registerTrackingSteps();
void registerTransformSteps();
void registerNetworkKeys();

// The step kinds of the platform kinds that are built.
static void registerBuiltInExtensions() {
    // The table outlives a single run, so a second ScenarioRun in the same process finds the
    // handlers already in place.
    static bool done = false;
    if (done) return;
    done = true;
    registerInputSteps();
    registerPhysicsSteps();
    registerDeviceSteps();
    registerAudioStartKeys();
    registerRenderSteps();
    registerGallerySteps();
    registerCoverageSteps();
    registerTrackingSteps();
    registerTransformSteps();
    registerNetworkKeys();
}

// The scenario's folder is made absolute at once, so relative paths inside the scenario do not
// depend on later changes of the working directory. The handlers are registered here because setUp
// checks keys against them.
ScenarioRun::ScenarioRun(const PlayOptions& options, json scenario) : options_(options), scenario_(std::move(scenario)) {
    scenarioDir_ = std::filesystem::absolute(options_.scenarioFile).parent_path();
    registerBuiltInExtensions();
}

// The application goes first, so that whatever it logs while shutting down still reaches the
// sinks. The null tests cover a setUp that threw before making them, and the quiet and no-log-file
// cases.
ScenarioRun::~ScenarioRun() {
    app_.reset();
    if (memory_) Logger::removeSink(memory_);
    if (console_) Logger::removeSink(console_);
    if (jsonLog_) Logger::removeSink(jsonLog_);
}

std::filesystem::path ScenarioRun::location(const std::string& loc) const {
    struct Prefix {
        const char* name;
        std::filesystem::path root;
    };
    // Built anew on each call because readOnlyDir_ may be switched to the run's own copy during
    // setUp.
    const Prefix prefixes[] = {{"persistent:/", dataDir_ / "persistent"},
                               {"cache:/", dataDir_ / "cache"},
                               {"gallery:/", dataDir_ / "gallery"},
                               {"readonly:/", readOnlyDir_},
                               {"pictures:/", options_.picturesDir.empty() ? dataDir_ / "pictures" : std::filesystem::absolute(options_.picturesDir)}};
    for (auto& p : prefixes) {
        std::string prefix = p.name;
        if (loc.rfind(prefix, 0) == 0) {
            std::filesystem::path rel(loc.substr(prefix.size()));
            // The path is compared part by part, so a file called "a..b" is accepted while "../b"
            // is refused.
            for (auto& part : rel)
                if (part == "..") throw ScenarioFormatError("location \"" + loc + "\" climbs out of its folder");
            return p.root / rel;
        }
    }
    throw ScenarioFormatError("unknown location \"" + loc + "\" (use persistent:/, cache:/, gallery:/, readonly:/ or pictures:/)");
}

namespace {
// A missing Device counts as no request to quit.
bool quitRequested() {
    Device* device = Services::get<Device>();
    return device && device->quitRequested();
}
}  // namespace

// Once the application has asked to quit no more frames run; the remaining steps check what it left.
void ScenarioRun::frame() {
    if (!quitRequested()) app_->world().step();
}

// Relative source paths start from the scenario file's folder. setUp calls this before it builds
// the application, so the files are there from the application's first moment.
void ScenarioRun::placeFiles(const json& filesSpec) {
    if (!filesSpec.is_object()) throw ScenarioFormatError("\"files\" must be an object of location: source");
    for (auto& [loc, src] : filesSpec.items()) {
        auto target = location(loc);
        std::string bytes;
        if (src.is_string()) {
            auto from = scenarioDir_ / src.get<std::string>();
            auto content = files::readAll(from);
            if (!content) throw ScenarioFormatError("files: cannot read \"" + from.string() + "\" for " + loc);
            bytes = *content;
        } else if (src.is_object() && src.contains("text") && src["text"].is_string()) {
            bytes = src["text"].get<std::string>();
        } else if (src.is_object() && src.contains("bytes") && src["bytes"].is_number_integer() && src["bytes"].get<long long>() >= 0) {
            // A file of the given size filled with zero bytes: {"bytes": 3} writes three of them,
            // and 0 makes an empty file.
            bytes.assign(static_cast<std::size_t>(src["bytes"].get<long long>()), '\0');
        } else {
            throw ScenarioFormatError("files: the source of " + loc + " must be a path, {\"text\": ...} or {\"bytes\": N}");
        }
        std::string error;
        // The parent folder has to exist before the write. The || stops at the first failure, so
        // the error text belongs to the call that failed.
        if (!files::createFolder(target.parent_path(), &error) || !files::writeAtomic(target, bytes, &error))
            throw ScenarioFormatError("files: cannot write " + loc + ": " + error);
    }
}

// The order carries the design: shape and keys are checked before anything is created, then come
// folders, settings, log sinks and placed files, then the application, and after it whatever needs
// a living application, with the start scene last. The failures it detects itself are thrown as
// ScenarioFormatError, which run turns into exit code 2.
void ScenarioRun::setUp() {
    if (!scenario_.is_object()) throw ScenarioFormatError("a scenario is a JSON object");
    // Refusing unknown keys keeps a misspelt one from being silently ignored.
    for (auto& [key, v] : scenario_.items())
        if (std::find(kStartKeys.begin(), kStartKeys.end(), key) == kStartKeys.end() && !ScenarioExtensions::instance().startKey(key))
            throw ScenarioFormatError("unknown key \"" + key + "\" of a scenario");
    if (!scenario_.contains("steps") || !scenario_["steps"].is_array()) throw ScenarioFormatError("a scenario needs a \"steps\" list");

    // Folders of the run.
    if (options_.dataDir.empty()) {
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal. Its result points into that array and is copied into dataDir_ below.
        char templ[] = "/tmp/zarvik-play-XXXXXX";
        char* made = ::mkdtemp(templ);
        if (!made) throw ScenarioFormatError("cannot create a temporary data folder");
        dataDir_ = made;
        ownsDataDir_ = true;
        // The generated name cannot be known beforehand, so it is printed for whoever wants to
        // look at what the run left.
        std::cout << "data dir: " << dataDir_.string() << std::endl;
    } else {
        dataDir_ = std::filesystem::absolute(options_.dataDir);
    }
    readOnlyDir_ = defaultDataDir();
    bool needsOwnReadOnly = false;
    // One "readonly:/" location among the files is enough to give the run its own copy of the
    // read-only data.
    if (scenario_.contains("files") && scenario_["files"].is_object())
        for (auto& [loc, v] : scenario_["files"].items())
            if (loc.rfind("readonly:/", 0) == 0) needsOwnReadOnly = true;
    if (needsOwnReadOnly) {
        // Files placed into the read-only data go into a copy, never into the build's data folder.
        auto copy = dataDir_ / "readonly";
        std::error_code ec;
        std::filesystem::create_directories(copy, ec);
        for (auto& entry : std::filesystem::directory_iterator(readOnlyDir_, ec)) {
            // The entry named "products" is left out of the copy, so a run with its own read-only
            // folder has it only if the scenario places files there.
            if (entry.path().filename() == "products") continue;
            std::filesystem::copy(entry.path(), copy / entry.path().filename(),
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        }
        // From here on "readonly:/" locations and the application's configuration both mean the
        // copy. This must therefore come before the files are placed and the configuration is
        // filled in.
        readOnlyDir_ = copy;
    }

    // Settings of the run.
    if (scenario_.contains("settings")) {
        const json& s = scenario_["settings"];
        if (!s.is_object()) throw ScenarioFormatError("\"settings\" must be an object of name: value");
        std::vector<std::string> overrides;
        // Strings are taken bare, because dump() would wrap them in quotes: {"a": "x", "b": 5}
        // becomes a=x and b=5.
        for (auto& [k, v] : s.items()) overrides.push_back(k + "=" + (v.is_string() ? v.get<std::string>() : v.dump()));
        std::string error;
        // Settings are shared by the whole process and are applied before the application is
        // built, so its construction already sees them.
        if (!settings().applyOverrides(overrides, &error)) throw ScenarioFormatError("settings: " + error);
    }

    // Logging.
    memory_ = std::make_shared<MemorySink>();
    // This sink is what until_log, expect_log and expect_no_log search. It is attached before the
    // application is made, so start-up lines can be expected as well.
    Logger::addSink(memory_);
    console_ = std::make_shared<ConsoleSink>(!options_.quiet);
    // In a quiet run the console sink is not attached, and the pointer is cleared so that the
    // destructor does not try to remove it.
    if (!options_.quiet) Logger::addSink(console_);
    else console_.reset();
    if (!options_.logFile.empty()) {
        try {
            jsonLog_ = std::make_shared<JsonLinesSink>(options_.logFile.string());
        } catch (const std::exception& e) {
            throw ScenarioFormatError(e.what());
        }
        Logger::addSink(jsonLog_);
    }

    if (scenario_.contains("files")) placeFiles(scenario_["files"]);

    AppConfig config;
    config.folders = Folders::underRoot(dataDir_, readOnlyDir_);
    config.dataDir = readOnlyDir_;
    // Left at the configuration's default unless the caller chose a frame time.
    if (options_.frameTime) config.frameTime = *options_.frameTime;
    try {
        app_ = std::make_unique<Application>(config);
    } catch (const std::exception& e) {
        throw ScenarioFormatError(e.what());
    }

    // The store belongs to the application, so values can be set only once that exists, and they
    // are set before the start scene loads so that the scene finds them. Booleans and fractions
    // are refused.
    if (scenario_.contains("prefs")) {
        const json& prefs = scenario_["prefs"];
        if (!prefs.is_object()) throw ScenarioFormatError("\"prefs\" must be an object of key: value");
        for (auto& [k, v] : prefs.items()) {
            if (v.is_string()) app_->prefs().SetString(k, v.get<std::string>());
            else if (v.is_number_integer()) app_->prefs().SetInt(k, v.get<int>());
            else throw ScenarioFormatError("prefs: the value of \"" + k + "\" must be a string or an integer");
        }
    }

    // Start keys of platform kinds; a kind that is not built yet is refused.
    for (auto& [key, v] : scenario_.items()) {
        // These keys are dealt with elsewhere in setUp or, like "description", need no action. The
        // remaining keys go to their handlers, which run before a scene is loaded.
        if (key == "start_scene" || key == "prefs" || key == "files" || key == "steps" || key == "settings" || key == "description" ||
            key == "scenes")
            continue;
        // A camera given on the command line replaces the scenario's own (opened below), which
        // would only be read to be thrown away.
        if (key == "camera" && !options_.camera.empty()) continue;
        if (auto* handler = ScenarioExtensions::instance().startKey(key)) (*handler)(*this, v);
        else throw ScenarioFormatError("not supported yet: " + key);
    }
    if (!options_.camera.empty()) {
        std::string error;
        // A video given this way plays once and its last frame stays, so the end of a road sees it.
        CameraChoice choice{options_.camera, std::nullopt, true, false};
        if (!options_.intrinsics.empty()) {
            choice.intrinsics = parseIntrinsics(options_.intrinsics, &error);
            // Unlike the interactive host, which warns and goes on, a scenario run stops on
            // intrinsics it cannot parse: its checks would otherwise run against a different
            // camera than the one asked for.
            if (!choice.intrinsics) throw ScenarioFormatError("--intrinsics: " + error);
        }
        if (!useCamera(choice, &error)) throw ScenarioFormatError("--camera: " + error);
    }
    // A scenario that does not mention its content server or network still gets both handlers
    // called, with "embedded" and an empty object. The key has to be left out for that; giving it
    // passes the scenario's own value instead.
    if (!scenario_.contains("content_server"))
        if (auto* handler = ScenarioExtensions::instance().startKey("content_server")) (*handler)(*this, json("embedded"));
    if (!scenario_.contains("network"))
        if (auto* handler = ScenarioExtensions::instance().startKey("network")) (*handler)(*this, json::object());
    if (options_.prepareScreen)
        if (auto* screen = Services::get<RenderService>()) screen->prepareInBackground();

    // A scenario may bring its own small scenes: a folder with build.json, relative to the scenario file.
    if (scenario_.contains("scenes")) {
        if (!scenario_["scenes"].is_string()) throw ScenarioFormatError("\"scenes\" must be a folder with build.json");
        auto folder = scenarioDir_ / scenario_["scenes"].get<std::string>();
        try {
            app_->world().setSceneCatalog(SceneCatalog::fromFolder(folder, std::make_shared<FolderAssetSource>(folder)));
        } catch (const std::exception& e) {
            throw ScenarioFormatError(std::string("scenes: ") + e.what());
        }
    }

    // Decided after the catalog may have been swapped, so the name is looked up among the
    // scenario's own scenes when it brings some. Without "start_scene" the first scene of the
    // build is used.
    std::string start;
    if (scenario_.contains("start_scene")) {
        if (!scenario_["start_scene"].is_string()) throw ScenarioFormatError("\"start_scene\" must be a scene name");
        start = scenario_["start_scene"].get<std::string>();
    } else {
        auto& build = app_->world().sceneCatalog().buildScenes();
        if (build.empty()) throw ScenarioFormatError("the build has no scenes");
        start = build.front().name;
    }
    // A negative index means that the name is not in the build. Checking here names the faulty key
    // instead of leaving it to a failed load.
    if (app_->world().sceneCatalog().buildIndexOf(start) < 0)
        throw ScenarioFormatError("start_scene \"" + start + "\" is not a scene of the build");
    try {
        app_->world().loadSceneNow(start);
    } catch (const SceneError& e) {
        throw ScenarioFormatError(e.what());
    }
}

namespace {

// A missing object is a failed expectation, not a format error: whether a path exists depends on
// what the application has done so far.
SceneObject& objectAt(ScenarioRun& run, const std::string& path) {
    SceneObject* o = run.app().world().findByPath(path);
    if (!o) throw ExpectationFailed("no object at \"" + path + "\"");
    return *o;
}

// Tells two cases apart: a type that the registry does not know is a mistake in the scenario,
// while a known type that the object lacks is a failed expectation.
Component& componentAt(ScenarioRun& run, const std::string& path, const std::string& type) {
    SceneObject& o = objectAt(run, path);
    if (!run.app().registry().find(type)) throw ScenarioFormatError("unknown component type \"" + type + "\"");
    Component* c = o.getComponentByTypeName(type);
    if (!c) throw ExpectationFailed("object \"" + path + "\" has no " + type + " component");
    return *c;
}

// {"object": "A/B"} passes the object itself, and adding "component" passes that component along
// with it. Other JSON, including an object without an "object" key, is handed over as a plain
// value.
OpArg argFrom(ScenarioRun& run, const json& arg) {
    OpArg out;
    if (arg.is_object() && arg.contains("object")) {
        SceneObject& o = objectAt(run, arg["object"].get<std::string>());
        out.object = &o;
        if (arg.contains("component")) out.component = &componentAt(run, arg["object"].get<std::string>(), arg["component"].get<std::string>());
    } else {
        out.value = arg;
    }
    return out;
}

}  // namespace

// Finds the step's kind among its keys and carries it out. Returning means the step passed;
// failures leave as exceptions. Options such as "count" or "timeout_s" may stand beside the kind.
void ScenarioRun::runStep(const json& step) {
    if (!step.is_object() || step.empty()) throw ScenarioFormatError("a step is an object with one key");
    World& world = app_->world();
    const std::string kind = step.begin().key();
    static const std::vector<std::string> known = {"frames", "seconds", "until_log", "press", "call", "set", "expect_log",
                                                   "expect_no_log", "expect", "expect_file", "expect_pref", "expect_scene", "say"};
    std::string name;
    // This JSON type iterates its keys in alphabetical order, not as written. In {"expect_log":
    // "x", "count": 2} "count" comes first and is passed over as no step kind. If a step held two
    // kinds, the alphabetically first would run and the other would be ignored.
    for (auto& [k, v] : step.items()) {
        if (std::find(known.begin(), known.end(), k) != known.end() || ScenarioExtensions::instance().step(k)) {
            name = k;
            break;
        }
    }
    if (name.empty()) {
        // These names change just the message: a step kind without a handler is reported as not
        // supported yet and not as a misspelling.
        static const std::vector<std::string> later = {"tracking", "tracker", "pointer", "key", "permission", "network", "trigger", "screenshot"};
        for (auto& [k, v] : step.items())
            if (std::find(later.begin(), later.end(), k) != later.end()) throw ScenarioFormatError("not supported yet: " + k);
        throw ScenarioFormatError("unknown step \"" + kind + "\"");
    }
    const json& v = step[name];

    if (name == "say") {
        // A line for whoever watches the run (the main job narrates its road with it).
        if (!v.is_string()) throw ScenarioFormatError("\"say\" must be a text");
        std::cout << v.get<std::string>() << std::endl;
    } else if (name == "frames") {
        if (!v.is_number_integer() || v.get<long long>() < 0) throw ScenarioFormatError("\"frames\" must be a whole number");
        for (long long i = 0; i < v.get<long long>(); ++i) frame();
    } else if (name == "seconds") {
        if (!v.is_number() || v.get<double>() < 0) throw ScenarioFormatError("\"seconds\" must be a number of seconds");
        // Counts the world's time, not real time. The small margin absorbs rounding: ten frames of
        // 0.1 s add up to 0.9999999999999999, which without it would cost an eleventh frame to
        // reach 1.0. A quit also ends the loop, because frame() then no longer advances time.
        double until = world.time().time + v.get<double>();
        while (world.time().time + 1e-9 < until && !quitRequested()) frame();
    } else if (name == "until_log") {
        if (!v.is_string()) throw ScenarioFormatError("\"until_log\" must be a text");
        // Real seconds on the steady clock, 30 when the step gives none or gives something other
        // than a number.
        double timeout = step.contains("timeout_s") && step["timeout_s"].is_number() ? step["timeout_s"].get<double>() : 30.0;
        std::string text = v.get<std::string>();
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            auto records = memory_->records();
            // The search resumes behind the previous until_log match: a match at record 4 moves
            // the cursor to 5, so two such steps with the same text need two lines. Lines logged
            // between that match and this step count too, and a search that finds nothing leaves
            // the cursor where it was.
            for (std::size_t i = untilLogCursor_; i < records.size(); ++i)
                if (records[i].text.find(text) != std::string::npos) {
                    untilLogCursor_ = i + 1;
                    return;
                }
            // Tested after the search, so a line logged in the very frame that asked to quit is
            // still found. Without this test the loop would spin until the timeout, as frame()
            // does nothing after a quit.
            if (quitRequested()) throw ExpectationFailed("the application quit before a line containing \"" + text + "\" was logged");
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout)
                throw ExpectationFailed("no line containing \"" + text + "\" was logged within " + std::to_string(timeout) + " s");
            frame();
        }
    } else if (name == "press") {
        if (!v.is_string()) throw ScenarioFormatError("\"press\" must be an object path");
        SceneObject& o = objectAt(*this, v.get<std::string>());
        auto* button = o.getComponent<Button>();
        if (!button) throw ExpectationFailed("object \"" + v.get<std::string>() + "\" has no Button");
        button->press();
    } else if (name == "call") {
        if (!v.is_object()) throw ScenarioFormatError("\"call\" must be an object");
        Component& c = componentAt(*this, requireString(v, "object", "call"), requireString(v, "component", "call"));
        std::string op = requireString(v, "op", "call");
        OpArg arg = v.contains("arg") ? argFrom(*this, v["arg"]) : OpArg{};
        try {
            // invoke returning false means the operation does not exist. That and an argument it
            // rejects are both treated as mistakes in the scenario, so they end the run with code
            // 2.
            if (!app_->registry().invoke(c, op, arg)) throw ScenarioFormatError("unknown operation " + c.typeName() + "." + op);
        } catch (const FieldError& e) {
            throw ScenarioFormatError(std::string("call ") + c.typeName() + "." + op + ": " + e.what());
        }
    } else if (name == "set") {
        if (!v.is_object()) throw ScenarioFormatError("\"set\" must be an object");
        Component& c = componentAt(*this, requireString(v, "object", "set"), requireString(v, "component", "set"));
        std::string field = requireString(v, "field", "set");
        // Writing a field gets a context with an asset source over the run's read-only folder; the
        // "expect" step, which just reads a field, makes its context without one.
        CodecContext ctx = worldCodecContext(world, std::make_shared<FolderAssetSource>(readOnlyDir_));
        try {
            if (!app_->registry().setField(c, field, require(v, "value", "set"), ctx))
                throw ScenarioFormatError("unknown field " + c.typeName() + "." + field);
        } catch (const FieldError& e) {
            throw ScenarioFormatError(std::string("set ") + c.typeName() + "." + field + ": " + e.what());
        }
    } else if (name == "expect_log" || name == "expect_no_log") {
        // Both kinds count matching lines over the whole run so far, start-up included, and are
        // not affected by the until_log cursor. They differ only in how the count is judged.
        if (!v.is_string()) throw ScenarioFormatError("\"" + name + "\" must be a text");
        std::string text = v.get<std::string>();
        bool exact = step.value("exact", false);
        std::string level = step.contains("level") && step["level"].is_string() ? step["level"].get<std::string>() : "";
        if (!level.empty() && level != "info" && level != "error") throw ScenarioFormatError("\"level\" is \"info\" or \"error\"");
        std::size_t n = 0;
        for (auto& r : memory_->records()) {
            // The level splits lines into two groups, so "info" stands for whatever is not an
            // error. Without a level both groups count.
            if (!level.empty() && (r.level == LogLevel::Error) != (level == "error")) continue;
            if (exact ? r.text == text : r.text.find(text) != std::string::npos) ++n;
        }
        if (name == "expect_no_log") {
            if (n) throw ExpectationFailed(std::to_string(n) + " line(s) containing \"" + text + "\" were logged");
        } else if (step.contains("count")) {
            // With "count" the number must match exactly, so 2 fails on three lines and 0 demands
            // that there are none. Without it one line is enough.
            if (!step["count"].is_number_integer()) throw ScenarioFormatError("\"count\" must be a whole number");
            if (n != step["count"].get<std::size_t>())
                throw ExpectationFailed(std::to_string(n) + " matching line(s) were logged, not " + step["count"].dump());
        } else if (!n) {
            throw ExpectationFailed("no line " + std::string(exact ? "equal to" : "containing") + " \"" + text + "\"" +
                                    (level.empty() ? "" : " at level " + level) + " was logged");
        }
    } else if (name == "expect") {
        if (!v.is_object()) throw ScenarioFormatError("\"expect\" must be an object");
        std::string path = requireString(v, "object", "expect");
        double tolerance = v.contains("tolerance") && v["tolerance"].is_number() ? v["tolerance"].get<double>() : 1e-4;
        // "active" is looked at first, then "present", then "equals", and the first one found ends
        // the step; the others are not checked. "active" concerns the object, so it needs no
        // "component".
        if (v.contains("active")) {
            SceneObject& o = objectAt(*this, path);
            if (!v["active"].is_boolean()) throw ScenarioFormatError("\"active\" must be true or false");
            if (o.activeSelf() != v["active"].get<bool>())
                throw ExpectationFailed("object \"" + path + "\" is " + (o.activeSelf() ? "active" : "inactive"));
            return;
        }
        std::string type = requireString(v, "component", "expect");
        if (v.contains("present")) {
            // Does not go through componentAt, which throws for a missing component, because here
            // absence may be the expected answer.
            SceneObject& o = objectAt(*this, path);
            if (!app_->registry().find(type)) throw ScenarioFormatError("unknown component type \"" + type + "\"");
            bool present = o.getComponentByTypeName(type) != nullptr;
            if (present != v["present"].get<bool>())
                throw ExpectationFailed("object \"" + path + "\" " + (present ? "has" : "has no") + " " + type + " component");
            return;
        }
        Component& c = componentAt(*this, path, type);
        std::string field = requireString(v, "field", "expect");
        CodecContext ctx = worldCodecContext(world);
        auto actual = app_->registry().getField(c, field, ctx);
        if (!actual) throw ScenarioFormatError("unknown field " + type + "." + field);
        const json& expected = require(v, "equals", "expect");
        // The message gives the value found; the expected one is in the step's own JSON, which run
        // prints in front of it.
        if (!jsonMatches(expected, *actual, tolerance))
            throw ExpectationFailed(type + "." + field + " of \"" + path + "\" is " + actual->dump());
    } else if (name == "expect_file") {
        if (!v.is_string()) throw ScenarioFormatError("\"expect_file\" must be a location");
        auto p = location(v.get<std::string>());
        bool exists = files::exists(p);
        if (step.contains("exists") && exists != step["exists"].get<bool>())
            throw ExpectationFailed(v.get<std::string>() + (exists ? " exists" : " does not exist"));
        if (step.contains("size")) {
            auto len = files::length(p);
            // A negative length stands for a missing file, so a size check fails on one and the
            // message says that it does not exist.
            if (len != step["size"].get<long long>())
                throw ExpectationFailed(v.get<std::string>() + (len < 0 ? " does not exist" : " has " + std::to_string(len) + " bytes"));
        }
        if (step.contains("sha256")) {
            auto bytes = files::readAll(p);
            if (!bytes) throw ExpectationFailed(v.get<std::string>() + " does not exist");
            std::string digest = sha256Hex(*bytes);
            if (digest != step["sha256"].get<std::string>()) throw ExpectationFailed(v.get<std::string>() + " has SHA-256 " + digest);
        }
    } else if (name == "expect_pref") {
        if (!v.is_string()) throw ScenarioFormatError("\"expect_pref\" must be a key");
        std::string key = v.get<std::string>();
        PrefStore& prefs = app_->prefs();
        if (step.contains("absent")) {
            // The value may be either way round: true demands that the key is missing, false that
            // it is there with whatever value.
            bool absent = !prefs.HasKey(key);
            if (absent != step["absent"].get<bool>()) throw ExpectationFailed("pref \"" + key + "\" is " + (absent ? "absent" : "present"));
        } else {
            const json& expected = require(step, "equals", "expect_pref");
            // Tested before reading, so a missing key is reported as absent and not as a value
            // that differs.
            if (!prefs.HasKey(key)) throw ExpectationFailed("pref \"" + key + "\" is absent");
            // The type of the expected value decides how the preference is read, as a string or as
            // an integer.
            if (expected.is_string()) {
                if (prefs.GetString(key) != expected.get<std::string>()) throw ExpectationFailed("pref \"" + key + "\" is \"" + prefs.GetString(key) + "\"");
            } else if (expected.is_number_integer()) {
                if (prefs.GetInt(key) != expected.get<int>()) throw ExpectationFailed("pref \"" + key + "\" is " + std::to_string(prefs.GetInt(key)));
            } else {
                throw ScenarioFormatError("\"equals\" of expect_pref is a string or an integer");
            }
        }
    } else if (name == "expect_scene") {
        if (!v.is_string()) throw ScenarioFormatError("\"expect_scene\" must be a scene name");
        // With "timeout_s", frames run until the scene is loaded: an asynchronous load reads
        // its file on a worker thread, so how many frames it takes is not fixed.
        double timeout = 0.0;
        if (step.contains("timeout_s")) {
            if (!step["timeout_s"].is_number() || step["timeout_s"].get<double>() < 0)
                throw ScenarioFormatError("\"timeout_s\" must be a number of seconds");
            timeout = step["timeout_s"].get<double>();
        }
        auto start = std::chrono::steady_clock::now();
        // A function because the active scene can change with each frame, and there may be none at
        // all.
        auto activeName = [&] {
            Scene* active = world.activeScene();
            return active ? active->name() : std::string("(none)");
        };
        // Without "timeout_s" the limit is 0, the elapsed time is not below it, and the name is
        // checked at once without running a frame. With a limit, frames run until the name
        // matches, the application quits or the real time is used up; the check below then decides
        // in each case.
        while (activeName() != v.get<std::string>() && !quitRequested() &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout)
            frame();
        std::string actual = activeName();
        if (actual != v.get<std::string>())
            throw ExpectationFailed("the loaded scene is \"" + actual + "\"" + (timeout > 0 ? " after " + step["timeout_s"].dump() + " s" : ""));
    } else {
        (*ScenarioExtensions::instance().step(name))(*this, step);
    }
}

// Returns 0 when the steps have passed, 2 when the scenario is at fault and 1 when the application
// is. It stops at the first failing step, because later ones build on the state it should have
// left. Steps are numbered from 0 in the messages.
int ScenarioRun::run() {
    try {
        setUp();
    } catch (const ScenarioFormatError& e) {
        std::cerr << options_.scenarioFile.string() << ": " << e.what() << std::endl;
        return 2;
    }
    const json& steps = scenario_["steps"];
    for (std::size_t i = 0; i < steps.size(); ++i) {
        try {
            runStep(steps[i]);
        } catch (const ScenarioFormatError& e) {
            std::cerr << options_.scenarioFile.string() << ": step " << i << " " << steps[i].dump() << ": " << e.what() << std::endl;
            return 2;
        } catch (const ExpectationFailed& e) {
            std::cerr << "step " << i << " " << steps[i].dump() << ": " << e.what() << std::endl;
            // Other exceptions thrown while a step runs share this code, since they come from the
            // application and not from the scenario's wording.
            return 1;
        } catch (const std::exception& e) {
            std::cerr << "step " << i << " " << steps[i].dump() << ": " << e.what() << std::endl;
            return 1;
        }
    }
    return 0;
}

// An unreadable file and invalid JSON return 2, the same code as a malformed scenario, so callers
// can treat these alike. The ScenarioRun is destroyed on return, which shuts the application down
// after the exit code is settled.
int runPlayCommand(const PlayOptions& options) {
    auto text = files::readAll(options.scenarioFile);
    if (!text) {
        std::cerr << options.scenarioFile.string() << ": cannot read the scenario file" << std::endl;
        return 2;
    }
    std::string why;
    auto scenario = json_text::parse(*text, &why);
    if (!scenario) {
        std::cerr << options.scenarioFile.string() << ": not valid JSON: " << why << std::endl;
        return 2;
    }
    ScenarioRun run(options, std::move(*scenario));
    return run.run();
}

}  // namespace zk
