// The scenario steps that feed pointer and key input.

#include "cli/scenario.h"
#include "platform/input.h"

namespace zk {

using nlohmann::json;

static glm::vec2 pair(const json& v, const char* what) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        throw ScenarioFormatError(std::string("pointer ") + what + " takes [x, y]");
    return {v[0].get<float>(), v[1].get<float>()};
}

void registerInputSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStep("pointer", [](ScenarioRun&, const json& step) {
        const json& v = step["pointer"];
        if (v == "up") {
            Input::instance().pointerUp();
        } else if (v.is_object() && v.contains("down")) {
            Input::instance().pointerDown(pair(v["down"], "down"));
        } else if (v.is_object() && v.contains("drag")) {
            Input::instance().pointerDrag(pair(v["drag"], "drag"));
        } else if (v.is_object() && v.contains("move")) {
            Input::instance().pointerMove(pair(v["move"], "move"));
        } else {
            throw ScenarioFormatError("pointer is {\"down\": [x, y]}, {\"drag\": [dx, dy]} or \"up\"");
        }
    });
    ext.addStep("key", [](ScenarioRun&, const json& step) {
        const json& v = step["key"];
        if (v == "back") Input::instance().keyPress(Key::Back);
        else if (v == "space") Input::instance().keyPress(Key::Space);
        else throw ScenarioFormatError("key is \"back\" or \"space\"");
    });
}

}  // namespace zk
