// The scenario steps that drive the scripted tracker: a Trackable's status (and pose)
// change, and the tracker's own callbacks.

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/services.h"
#include "platform/tracking.h"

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
        if (tracker().reportTrackable(target, *status, detail, pose) == 0)
            throw ExpectationFailed("no Trackable named " + target + " in the scene");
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
