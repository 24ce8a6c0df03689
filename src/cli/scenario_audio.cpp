// The scenario start keys of the audio kind: the microphone devices the platform
// lists and the WAV file the virtual microphone hears.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "platform/services.h"

namespace zk {

using nlohmann::json;

namespace {

// Both keys describe one microphone, so either handler builds it from both.
void installMicrophone(ScenarioRun& run) {
    const json& s = run.scenario();
    std::vector<std::string> names = {"Built-in Microphone"};
    if (s.contains("microphones")) {
        const json& list = s["microphones"];
        if (!list.is_array()) throw ScenarioFormatError("\"microphones\" must be a list of device names");
        names.clear();
        for (const auto& name : list) {
            if (!name.is_string()) throw ScenarioFormatError("\"microphones\" must be a list of device names");
            names.push_back(name.get<std::string>());
        }
    }
    std::optional<std::string> input;
    if (s.contains("microphone_input")) {
        const json& v = s["microphone_input"];
        if (!v.is_string()) throw ScenarioFormatError("\"microphone_input\" must be the path of a WAV file");
        auto path = run.scenarioDir() / v.get<std::string>();
        if (!files::exists(path)) throw ScenarioFormatError("microphone_input: no file \"" + path.string() + "\"");
        input = path.string();
    }
    auto mic = std::make_shared<VirtualMicrophone>(names, input);
    if (mic->inputError()) throw ScenarioFormatError("microphone_input: " + *mic->inputError());
    Services::set<Microphone>(mic);
}

}  // namespace

void registerAudioStartKeys() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("microphones", [](ScenarioRun& run, const json&) { installMicrophone(run); });
    ext.addStartKey("microphone_input", [](ScenarioRun& run, const json&) { installMicrophone(run); });
}

}  // namespace zk
