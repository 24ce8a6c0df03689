// The scenario steps that feed pointer and key input.

#include "cli/scenario.h"
#include "platform/input.h"

namespace zk {

using nlohmann::json;

// Used for positions as well as for the offset of a drag, so negative and fractional numbers are
// accepted.
static glm::vec2 pair(const json& v, const char* what) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        throw ScenarioFormatError(std::string("pointer ") + what + " takes [x, y]");
    return {v[0].get<float>(), v[1].get<float>()};
}

// Refuses numbers outside 0 to kMaxPointers - 1 before Input sees them. The key only names the
// culprit in the message.
static int pointerId(const json& v, const char* key) {
    if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() >= Input::kMaxPointers)
        throw ScenarioFormatError(std::string("pointer ") + key + " is a pointer number from 0 to " +
                                  std::to_string(Input::kMaxPointers - 1));
    return v.get<int>();
}

void registerInputSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStep("pointer", [](ScenarioRun&, const json& step) {
        const json& v = step["pointer"];
        Input& in = Input::instance();
        // The bare word has to be handled before the object check below, which would refuse it.
        // For a value that isn't a string the comparison is just false.
        if (v == "up") {
            in.pointerUp();
            return;
        }
        if (!v.is_object())
            throw ScenarioFormatError("pointer is {\"down\": [x, y]}, {\"move\": [x, y]}, {\"drag\": [dx, dy]}, \"up\", "
                                      "{\"up\": ID} or {\"wheel\": NOTCHES}");
        // The wheel is looked at first and ends the step, so "down" or "move" beside it has no
        // effect.
        if (v.contains("wheel")) {
            if (!v["wheel"].is_number()) throw ScenarioFormatError("pointer wheel takes a number of notches");
            in.scroll(v["wheel"].get<float>());
            return;
        }
        // Here the pointer's number is the value of "up" itself; a separate "id" isn't read.
        if (v.contains("up")) {
            in.pointerUp(pointerId(v["up"], "up"));
            return;
        }
        // Without an "id" the step acts on pointer 0.
        const int id = v.contains("id") ? pointerId(v["id"], "id") : 0;
        // One action is carried out per step. If several are present, "down" goes before "drag"
        // and "drag" before "move".
        if (v.contains("down")) in.pointerDown(id, pair(v["down"], "down"));
        else if (v.contains("drag")) in.pointerDrag(id, pair(v["drag"], "drag"));
        else if (v.contains("move")) in.pointerMove(id, pair(v["move"], "move"));
        else throw ScenarioFormatError("pointer is {\"down\": [x, y]}, {\"move\": [x, y]}, {\"drag\": [dx, dy]} (each with "
                                       "an optional \"id\"), \"up\", {\"up\": ID} or {\"wheel\": NOTCHES}");
    });
    ext.addStep("key", [](ScenarioRun&, const json& step) {
        const json& v = step["key"];
        if (v == "back") Input::instance().keyPress(Key::Back);
        else if (v == "space") Input::instance().keyPress(Key::Space);
        else throw ScenarioFormatError("key is \"back\" or \"space\"");
    });
}

}  // namespace zk
