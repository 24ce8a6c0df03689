// The scenario steps that drive the scripted tracker: a Trackable's status (and pose)
// change, and the tracker's own callbacks.

#include <algorithm>
#include <cmath>

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/services.h"
#include "platform/graphics.h"
#include "platform/tracking.h"
#include "platform/tracking/tracker_runner.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

// Fetches the tracker anew on each call. A run without one counts as a badly written scenario, not
// as a failed expectation, so it throws ScenarioFormatError.
static Tracking& tracker() {
    auto* t = Services::get<Tracking>();
    if (!t) throw ScenarioFormatError("this run has no tracker");
    return *t;
}

// The size test runs before v[0] to v[2] are read, so a short array gives the format error and no
// index goes past its end.
static glm::vec3 vec3Of(const json& v) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
        throw ScenarioFormatError("tracking pose position takes [x, y, z]");
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// Takes the four numbers in the order x, y, z, w and returns them without normalising.
static glm::quat quatOf(const json& v) {
    if (!v.is_array() || v.size() != 4) throw ScenarioFormatError("tracking pose rotation takes [x, y, z, w]");
    for (auto& e : v)
        if (!e.is_number()) throw ScenarioFormatError("tracking pose rotation takes [x, y, z, w]");
    // The glm::quat constructor takes w first, while the scenario writes it last. For example [0,
    // 0, 0.7071, 0.7071] becomes w = 0.7071, z = 0.7071, a quarter turn about z. Passing the array
    // in its own order would give another rotation.
    glm::quat q(v[3].get<float>(), v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
    // A quaternion of length zero describes no rotation and cannot be normalised, so anything
    // shorter than 1e-6 is refused.
    if (glm::length(q) < 1e-6f) throw ScenarioFormatError("tracking pose rotation must not be zero");
    return q;
}

// No runner and a runner without a camera end the same way. Here the scenario is well formed but
// the run is not in the expected state, hence ExpectationFailed, unlike in tracker().
static Camera& arCamera() {
    auto* runner = Services::get<TrackerRunner>();
    Camera* lens = runner ? runner->arCamera() : nullptr;
    if (!lens) throw ExpectationFailed("the tracker does not run, so there is no AR camera");
    return *lens;
}

namespace {

// One object to check, seen as a ball about its origin. With radius 0 only the origin itself has
// to lie inside the rectangle.
struct DrawnBall {
    std::string path;
    float radius = 0.0f;
};

// Brings both spellings of the step, a single "object" or a list of "objects", into one non-empty
// list. If both keys are present, "objects" wins.
std::vector<DrawnBall> ballsArg(const json& v) {
    const char* form = "expect_projection with \"inside\" takes \"object\": PATH or \"objects\": [{\"object\": PATH, \"radius\": R}, ...]";
    std::vector<DrawnBall> out;
    // An entry is either a bare path, which means radius 0, or an object with a path and an
    // optional radius.
    auto one = [&](const json& o) {
        if (o.is_string()) return DrawnBall{o.get<std::string>(), 0.0f};
        if (!o.is_object() || !o.contains("object") || !o["object"].is_string()) throw ScenarioFormatError(form);
        const json r = o.value("radius", json(0.0));
        if (!r.is_number() || r.get<double>() < 0.0) throw ScenarioFormatError("expect_projection radius is a distance of 0 or more");
        return DrawnBall{o["object"].get<std::string>(), r.get<float>()};
    };
    if (v.contains("objects")) {
        if (!v["objects"].is_array() || v["objects"].empty()) throw ScenarioFormatError(form);
        for (const auto& o : v["objects"]) out.push_back(one(o));
    } else if (v.contains("object")) {
        // The radius of the single form stands beside "object" in the step itself, so the two are
        // packed into one entry that the lambda can read like a list entry. Without a radius the
        // bare value is passed on.
        out.push_back(one(v.contains("radius") ? json{{"object", v["object"]}, {"radius", v["radius"]}} : v["object"]));
    } else {
        throw ScenarioFormatError(form);
    }
    return out;
}

// Where the camera draws a ball: its centre and the radius of its outline, in screen pixels
// from the top-left. False when the ball reaches behind the camera.
bool drawnBall(Camera& lens, glm::vec3 centre, float radius, glm::vec2* at, float* pixels) {
    const glm::vec3 p = lens.worldToScreenPoint(centre);
    // p.z is the depth of the centre along the view. At depth 2 a ball of radius 2 already touches
    // the camera's plane and is refused. On false, *at and *pixels are left untouched.
    if (p.z <= radius) return false;
    // The camera's own right axis. A step along it keeps the depth unchanged, so the pixel
    // distance between p and q measures the radius alone.
    const glm::vec3 side = lens.sceneObject().transform().rotation() * glm::vec3(1.0f, 0.0f, 0.0f);
    // Traced with numbers: if p and q are 40 px apart, the centre is 2.5 units from the camera and
    // its depth is 2, the outline radius becomes 40 * 2.5 / 2 = 50 px.
    const glm::vec3 q = lens.worldToScreenPoint(centre + side * radius);
    *at = {p.x, static_cast<float>(Screen::height()) - p.y};
    // A ball off the axis of the view is drawn a little wider than it is seen across: allow
    // for that with the distance to its centre instead of to the image plane.
    *pixels = glm::distance(glm::vec2(p), glm::vec2(q)) * glm::length(centre - lens.sceneObject().transform().position()) / p.z;
    return true;
}

}  // namespace

static void expectDrawnInside(ScenarioRun& run, const json& v) {
    const json& r = v["inside"];
    // The order of the tests matters: the width and height are read as numbers only once all four
    // entries are known to be numbers.
    if (!r.is_array() || r.size() != 4 || !std::all_of(r.begin(), r.end(), [](const json& c) { return c.is_number(); }) ||
        r[2].get<double>() <= 0.0 || r[3].get<double>() <= 0.0)
        throw ScenarioFormatError("expect_projection inside takes [x, y, width, height] in pixels");
    // Turns position and size into edges: [100, 50, 200, 100] gives x from 100 to 300 and y from
    // 50 to 150, with y growing downwards.
    const float x0 = r[0].get<float>(), y0 = r[1].get<float>(), x1 = x0 + r[2].get<float>(), y1 = y0 + r[3].get<float>();
    const std::vector<DrawnBall> balls = ballsArg(v);
    double seconds = 0.0;
    if (v.contains("for_seconds")) {
        if (!v["for_seconds"].is_number() || v["for_seconds"].get<double>() < 0.0)
            throw ScenarioFormatError("expect_projection for_seconds is a number of seconds");
        seconds = v["for_seconds"].get<double>();
    }
    World& world = run.app().world();
    // Filled in the order of balls, so objects[i] belongs to balls[i]; check() relies on this.
    std::vector<SceneObject*> objects;
    for (const auto& b : balls) {
        SceneObject* o = world.findByPath(b.path);
        if (!o) throw ExpectationFailed("no object " + b.path);
        objects.push_back(o);
    }
    // Throws for the first ball that is not wholly inside. The camera is fetched on every call, so
    // a tracker that loses its camera during the waiting time fails the step too.
    auto check = [&] {
        Camera& lens = arCamera();
        for (std::size_t i = 0; i < balls.size(); ++i) {
            glm::vec2 at(0.0f);
            float px = 0.0f;
            const bool inFront = drawnBall(lens, objects[i]->transform().position(), balls[i].radius, &at, &px);
            // The edges count as inside. With x0 = 100, a ball drawn at x = 120 with a radius of
            // 20 px passes, and one of 21 px fails.
            if (inFront && at.x - px >= x0 && at.x + px <= x1 && at.y - px >= y0 && at.y + px <= y1) continue;
            std::string where = inFront ? "drawn at [" + std::to_string(static_cast<int>(std::lround(at.x))) + ", " +
                                              std::to_string(static_cast<int>(std::lround(at.y))) + "] with a radius of " +
                                              std::to_string(static_cast<int>(std::lround(px))) + " px"
                                        : "behind the camera";
            throw ExpectationFailed(balls[i].path + " is " + where + " at " + std::to_string(world.time().time) + " s, not inside " + r.dump());
        }
    };
    // The state before any new frame is checked too. Without for_seconds this is the only check
    // and no frame is run.
    check();
    const double until = world.time().time + seconds;
    // The margin absorbs rounding in the summed time. Ten steps of 0.1 add up to
    // 0.9999999999999999 in doubles, and a plain comparison with 1.0 would run an eleventh frame.
    while (world.time().time + 1e-9 < until) {
        run.frame();
        check();
    }
}

// In these handlers ScenarioFormatError means the step is badly written, and ExpectationFailed
// means the run does not match it.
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
            // A detail that is not a string takes the same path as an unknown name and ends in the
            // format error below.
            auto d = v["detail"].is_string() ? parseTrackingStatusDetail(v["detail"].get<std::string>()) : std::nullopt;
            if (!d) throw ScenarioFormatError("tracking detail is not a status detail name");
            detail = *d;
        }
        // Stays empty when the step has no "pose", so the tracker is told of a status change
        // without a pose.
        std::optional<TrackablePose> pose;
        if (v.contains("pose")) {
            const json& p = v["pose"];
            if (!p.is_object()) throw ScenarioFormatError("tracking pose is {\"position\": [x,y,z], \"rotation\": [x,y,z,w]}");
            // Either half of the pose may be left out; it then keeps the default of TrackablePose.
            TrackablePose tp;
            if (p.contains("position")) tp.position = vec3Of(p["position"]);
            if (p.contains("rotation")) tp.rotation = quatOf(p["rotation"]);
            pose = tp;
        }
        const std::string target = v["target"].get<std::string>();
        // "refused": true expects the simultaneous-target hint to keep the target out.
        const bool refusalExpected = v.value("refused", false);
        // Asked before anything is reported, so a refused target never reaches reportTrackable. If
        // the refusal was expected, the step succeeds at that point.
        if (!tracker().mayTrack(target, *status)) {
            if (refusalExpected) return;
            throw ExpectationFailed("the simultaneous-target hint (" + std::to_string(tracker().hint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS).value_or(0)) +
                                    ") refuses " + target + ": as many other targets are in view");
        }
        // An expected refusal that did not come fails before the status is reported.
        if (refusalExpected) throw ExpectationFailed(target + " was not refused by the simultaneous-target hint");
        if (tracker().reportTrackable(target, *status, detail, pose) == 0)
            throw ExpectationFailed("no Trackable named " + target + " in the scene");
    });
    // {"expect_projection": {"object": PATH, "pixel": [x, y], "within": N}}: where the object's
    // origin is drawn by the AR camera, in screen pixels from the top-left (as in a screenshot).
    // {"expect_projection": {"objects": [{"object": PATH, "radius": R}, ...], "inside": [x, y, w, h],
    //  "for_seconds": S}}: each object, seen as a ball of radius R (world units, default 0) about
    // its origin, is drawn wholly inside the rectangle; with for_seconds, after every frame of the
    // next S seconds (the step runs them).
    ext.addStep("expect_projection", [](ScenarioRun& run, const json& step) {
        const json& v = step["expect_projection"];
        // "inside" selects the rectangle form and takes precedence over "pixel".
        if (v.is_object() && v.contains("inside")) {
            expectDrawnInside(run, v);
            return;
        }
        if (!v.is_object() || !v.contains("object") || !v["object"].is_string() || !v.contains("pixel") || !v["pixel"].is_array() ||
            v["pixel"].size() != 2 || !v["pixel"][0].is_number() || !v["pixel"][1].is_number())
            throw ScenarioFormatError("expect_projection is {\"object\": PATH, \"pixel\": [x, y], \"within\": N}");
        SceneObject* object = run.app().world().findByPath(v["object"].get<std::string>());
        if (!object) throw ExpectationFailed("no object " + v["object"].get<std::string>());
        Camera& lens = arCamera();
        const glm::vec3 p = lens.worldToScreenPoint(object->transform().position());
        // The y of worldToScreenPoint counts from the bottom, and the scenario counts from the
        // top. On a screen 720 high, y = 700 becomes 20.
        const glm::vec2 seen(p.x, static_cast<float>(Screen::height()) - p.y);
        const glm::vec2 want(v["pixel"][0].get<float>(), v["pixel"][1].get<float>());
        const float within = v.value("within", 5.0f);
        // The depth test is needed because a point behind the camera can still project near the
        // wanted pixel. The distance is a straight line and its limit is inclusive: [103, 104]
        // against [100, 100] is 5 px away and passes the default.
        if (p.z <= 0.0f || glm::distance(seen, want) > within)
            throw ExpectationFailed(v["object"].get<std::string>() + " is drawn at [" + std::to_string(seen.x) + ", " + std::to_string(seen.y) +
                                    "]" + (p.z <= 0.0f ? " behind the camera" : "") + ", not within " + std::to_string(within) +
                                    " px of " + v["pixel"].dump());
    });
    ext.addStep("tracker", [](ScenarioRun&, const json& step) {
        const json& v = step["tracker"];
        // A value that is not a string equals none of these names, so it falls through to the
        // format error.
        if (v == "started") tracker().raiseTrackerStarted();
        else if (v == "initialized") tracker().raiseInitialized();
        else if (v == "paused") tracker().raisePaused(true);
        else if (v == "resumed") tracker().raisePaused(false);
        else if (v == "updated") tracker().raiseTrackablesUpdated();
        else throw ScenarioFormatError("tracker is \"started\", \"initialized\", \"paused\", \"resumed\" or \"updated\"");
    });
}

}  // namespace zk
