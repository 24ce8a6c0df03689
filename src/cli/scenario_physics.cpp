// The scenario step that delivers a physics trigger report, and the start key that seeds
// the random generator so that random draws repeat from run to run.

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

// A missing or non-string path is a format error, while an object that isn't found or has no
// collider is a failed expectation, since that depends on the loaded scene. The reference belongs
// to the scene object and is meant for use within the step.
static Collider& colliderAt(ScenarioRun& run, const json& spec, const char* key) {
    if (!spec.contains(key) || !spec[key].is_string()) throw ScenarioFormatError(std::string("trigger needs \"") + key + "\": an object path");
    std::string path = spec[key].get<std::string>();
    SceneObject* o = run.app().world().findByPath(path);
    if (!o) throw ExpectationFailed("no object at \"" + path + "\"");
    auto* c = o->getComponent<Collider>();
    if (!c) throw ExpectationFailed("object \"" + path + "\" has no collider");
    return *c;
}

void registerPhysicsSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStep("trigger", [](ScenarioRun& run, const json& step) {
        const json& v = step["trigger"];
        if (!v.is_object()) throw ScenarioFormatError("trigger is {\"volume\": PATH, \"collider\": PATH, \"event\": \"enter\"|\"stay\"|\"exit\"}");
        // A missing or non-string event becomes the empty text, which matches none of the words
        // below and so reaches the same error.
        std::string event = v.contains("event") && v["event"].is_string() ? v["event"].get<std::string>() : "";
        TriggerEvent e;
        if (event == "enter") e = TriggerEvent::Enter;
        else if (event == "stay") e = TriggerEvent::Stay;
        else if (event == "exit") e = TriggerEvent::Exit;
        else throw ScenarioFormatError("trigger \"event\" is \"enter\", \"stay\" or \"exit\"");
        Collider& volume = colliderAt(run, v, "volume");
        Collider& other = colliderAt(run, v, "collider");
        // Only the volume has to be a trigger; the other collider may be of either kind. Nothing
        // here tests whether the two overlap, so a scenario can report an event without moving
        // objects.
        if (!volume.isTrigger) throw ExpectationFailed("the collider of \"" + volume.sceneObject().path() + "\" is not a trigger volume");
        deliverTriggerReport(volume, other, e);
    });
    ext.addStartKey("random_seed", [](ScenarioRun&, const json& v) {
        // Read as long long because the upper bound, 4294967295, doesn't fit a 32-bit int. After
        // the range check the cast to 32 bits loses nothing.
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 0xffffffffLL)
            throw ScenarioFormatError("\"random_seed\" must be a whole number from 0 to 4294967295");
        Random::seed(static_cast<std::uint32_t>(v.get<long long>()));
    });
}

}  // namespace zk
