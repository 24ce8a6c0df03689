// The scenario steps that drive the scripted tracker: a Trackable's status (and pose)
// change, and the tracker's own callbacks.

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/services.h"
#include "platform/graphics.h"
#include "platform/tracking.h"
#include "platform/tracking/tracker_runner.h"

namespace zk {

using nlohmann::json;

static Tracking& tracker() {
    auto* t = Services::get<Tracking>();
    if (!t) throw ScenarioFormatError("this run has no tracker");
    return *t;
}

static glm::vec3 vec3Of(const json& v) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        throw ScenarioFormatError("tracking pose position takes [x, y, z]");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

static glm::quat quatOf(const json& v) {
    if (!v.is_array() || v.size() != 4) throw ScenarioFormatError("tracking pose rotation takes [x, y, z, w]");
    for (auto& e : v)
        if (!e.is_number()) throw ScenarioFormatError("tracking pose rotation takes [x, y, z, w]");
    glm::quat q(v[3].get<float>(), v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
    if (glm::length(q) < 1e-6f) throw ScenarioFormatError("tracking pose rotation must not be zero");
    return q;
}

void registerTrackingSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStep("tracking", [](ScenarioRun&, const json& step) {
        const json& v = step["tracking"];
        if (!v.is_object() || !v.contains("target") || !v["target"].is_string() || !v.contains("status") || !v["status"].is_string())
            throw ScenarioFormatError("tracking is {\"target\": NAME, \"status\": STATUS, \"pose\": {...}}");
        auto status = parseTrackingStatus(v["status"].get<std::string>());
        if (!status) throw ScenarioFormatError("tracking status must be NO_POSE, LIMITED, DETECTED, TRACKED or EXTENDED_TRACKED");
        auto detail = TrackingStatusDetail::NONE;
        if (v.contains("detail")) {
            auto d = v["detail"].is_string() ? parseTrackingStatusDetail(v["detail"].get<std::string>()) : std::nullopt;
            if (!d) throw ScenarioFormatError("tracking detail is not a status detail name");
            detail = *d;
        }
        std::optional<TrackablePose> pose;
        if (v.contains("pose")) {
            const json& p = v["pose"];
            if (!p.is_object()) throw ScenarioFormatError("tracking pose is {\"position\": [x,y,z], \"rotation\": [x,y,z,w]}");
            TrackablePose tp;
            if (p.contains("position")) tp.position = vec3Of(p["position"]);
            if (p.contains("rotation")) tp.rotation = quatOf(p["rotation"]);
            pose = tp;
        }
        const std::string target = v["target"].get<std::string>();
        // "refused": true expects the simultaneous-target hint to keep the target out.
        const bool refusalExpected = v.value("refused", false);
        if (!tracker().mayTrack(target, *status)) {
            if (refusalExpected) return;
            throw ExpectationFailed("the simultaneous-target hint (" + std::to_string(tracker().hint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS).value_or(0)) +
                                    ") refuses " + target + ": as many other targets are in view");
        }
        if (refusalExpected) throw ExpectationFailed(target + " was not refused by the simultaneous-target hint");
        if (tracker().reportTrackable(target, *status, detail, pose) == 0)
            throw ExpectationFailed("no Trackable named " + target + " in the scene");
    });
    // {"expect_projection": {"object": PATH, "pixel": [x, y], "within": N}}: where the object's
    // origin is drawn by the AR camera, in screen pixels from the top-left (as in a screenshot).
    ext.addStep("expect_projection", [](ScenarioRun& run, const json& step) {
        const json& v = step["expect_projection"];
        if (!v.is_object() || !v.contains("object") || !v["object"].is_string() || !v.contains("pixel") || !v["pixel"].is_array() ||
            v["pixel"].size() != 2 || !v["pixel"][0].is_number() || !v["pixel"][1].is_number())
            throw ScenarioFormatError("expect_projection is {\"object\": PATH, \"pixel\": [x, y], \"within\": N}");
        SceneObject* object = run.app().world().findByPath(v["object"].get<std::string>());
        if (!object) throw ExpectationFailed("no object " + v["object"].get<std::string>());
        auto* runner = Services::get<TrackerRunner>();
        Camera* lens = runner ? runner->arCamera() : nullptr;
        if (!lens) throw ExpectationFailed("the tracker does not run, so there is no AR camera");
        const glm::vec3 p = lens->worldToScreenPoint(object->transform().position());
        const glm::vec2 seen(p.x, static_cast<float>(Screen::height()) - p.y);
        const glm::vec2 want(v["pixel"][0].get<float>(), v["pixel"][1].get<float>());
        const float within = v.value("within", 5.0f);
        if (p.z <= 0.0f || glm::distance(seen, want) > within)
            throw ExpectationFailed(v["object"].get<std::string>() + " is drawn at [" + std::to_string(seen.x) + ", " + std::to_string(seen.y) +
                                    "]" + (p.z <= 0.0f ? " behind the camera" : "") + ", not within " + std::to_string(within) +
                                    " px of " + v["pixel"].dump());
    });
    ext.addStep("tracker", [](ScenarioRun&, const json& step) {
        const json& v = step["tracker"];
        if (v == "started") tracker().raiseTrackerStarted();
        else if (v == "initialized") tracker().raiseInitialized();
        else if (v == "paused") tracker().raisePaused(true);
        else if (v == "resumed") tracker().raisePaused(false);
        else if (v == "updated") tracker().raiseTrackablesUpdated();
        else throw ScenarioFormatError("tracker is \"started\", \"initialized\", \"paused\", \"resumed\" or \"updated\"");
    });
}

}  // namespace zk
