// The scenario steps of the device services: permission answers, the way the device is
// held, permission states, and expectations on what the application asked of the device.
//
//   {"permission": {"camera": "true"}}       the answer passed to the scene's PermissionsHandler
//   {"device": {"orientation": "landscape_right",
//               "permissions": {"android.permission.CAMERA": "granted"},
//               "answers": {"android.permission.RECORD_AUDIO": "denied"}}}
//       (also a start key: applied before the start scene loads)
//   {"expect_device": {"quit": true, "orientation": "landscape_right",
//                      "requested_orientation": "auto_rotation",
//                      "autorotate": {"portrait": false},
//                      "opened_urls": [...], "launched_apps": [...], "permission_requests": [...],
//                      "permissions": {"android.permission.RECORD_AUDIO": "asked"}}}

#include "app/permissions_handler.h"
#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/device.h"
#include "platform/services.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

namespace {

// Looks the device up again on each call. A run without device services ends in a format error
// here instead of a null dereference at the caller.
Device& device() {
    Device* d = Services::get<Device>();
    if (!d) throw ScenarioFormatError("the device services are not set up");
    return *d;
}

// A value that is no string takes the same error path as an unknown name. The text in what is both
// the subject of the message and a switch: with "orientation" the message leaves "auto_rotation"
// out of the accepted names. AutoRotation itself is not refused here, so a caller that can't
// accept it must check the result, as applyDevice does.
ScreenOrientation orientationArg(const json& v, const char* what) {
    auto o = v.is_string() ? orientationFromName(v.get<std::string>()) : std::nullopt;
    if (!o)
        throw ScenarioFormatError(std::string(what) +
                                  " is one of \"portrait\", \"portrait_upside_down\", \"landscape_left\", \"landscape_right\"" +
                                  (std::string(what) == "orientation" ? "" : ", \"auto_rotation\""));
    return *o;
}

// Hands back the caller's own object by reference, so the check can stand inside a range-for
// header. The items() view refers to that object, and a copy returned here could be gone before
// the loop body runs.
const json& objectArg(const json& v, const char* what) {
    if (!v.is_object()) throw ScenarioFormatError(std::string("\"") + what + "\" must be an object");
    return v;
}

// Serves both the start key and the step. Settings take effect one at a time while the object is
// walked, and nlohmann::json keeps keys sorted, so "answers" is applied before "orientation" and
// "orientation" before "permissions", whatever order the scenario wrote. When a later key is
// malformed, the settings before it have already been made.
void applyDevice(const json& v) {
    objectArg(v, "device");
    for (auto& [key, value] : v.items()) {
        if (key == "orientation") {
            ScreenOrientation o = orientationArg(value, "orientation");
            if (o == ScreenOrientation::AutoRotation) throw ScenarioFormatError("the device is held in a fixed orientation, not auto_rotation");
            device().screen().setDeviceOrientation(o);
        } else if (key == "permissions") {
            for (auto& [name, state] : objectArg(value, "permissions").items()) {
                // The string test comes first because get<std::string>() on a number or null would
                // throw the JSON library's own type error instead of the message below.
                auto s = state.is_string() ? permissionStateFromName(state.get<std::string>()) : std::nullopt;
                if (!s || name.empty())
                    throw ScenarioFormatError("permissions: \"" + name + "\" is \"not_asked\", \"asked\", \"granted\" or \"denied\"");
                device().permissions().setState(name, *s);
            }
        } else if (key == "answers") {
            for (auto& [name, answer] : objectArg(value, "answers").items()) {
                // Comparing a JSON value with a literal is false for anything but that string, so
                // true, 1 or null are refused here without a separate type test.
                if (name.empty() || (answer != "granted" && answer != "denied"))
                    throw ScenarioFormatError("answers: \"" + name + "\" is \"granted\" or \"denied\"");
                // Only the two accepted words get this far, so "granted" becomes true and anything
                // else must be "denied".
                device().permissions().setAnswer(name, answer == "granted");
            }
        } else {
            throw ScenarioFormatError("unknown key \"" + key + "\" of \"device\" (orientation, permissions, answers)");
        }
    }
}

// Keeps the two kinds of failure apart: a badly written step throws ScenarioFormatError before it
// gets here, while a well-formed step that doesn't hold throws ExpectationFailed. The message
// shows the actual value, for example "quit requested is false".
void expectEqual(const json& expected, const json& actual, const std::string& what) {
    if (!jsonMatches(expected, actual, 0.0)) throw ExpectationFailed(what + " is " + actual.dump());
}

// An empty vector becomes [], not null, so a scenario can expect that nothing was logged by
// writing an empty list.
json listOf(const std::vector<std::string>& values) { return json(values); }

// Checks just the keys that are present, in sorted order, and stops at the first that fails. A
// mismatch in "orientation" is therefore reported before an unknown key that sorts after it.
void expectDevice(const json& v) {
    objectArg(v, "expect_device");
    Device& d = device();
    for (auto& [key, expected] : v.items()) {
        if (key == "quit") {
            if (!expected.is_boolean()) throw ScenarioFormatError("\"quit\" must be true or false");
            expectEqual(expected, d.quitRequested(), "quit requested");
        } else if (key == "orientation") {
            // Called for its check alone; the result is dropped. It makes a misspelt name a format
            // error, where the comparison below would report it as a wrong orientation.
            orientationArg(expected, "orientation");
            expectEqual(expected, std::string(orientationName(d.screen().orientation())), "the screen's orientation");
        } else if (key == "requested_orientation") {
            orientationArg(expected, "requested_orientation");
            expectEqual(expected, std::string(orientationName(d.screen().requestedOrientation())), "the requested orientation");
        } else if (key == "autorotate") {
            for (auto& [name, allowed] : objectArg(expected, "autorotate").items()) {
                // The key is wrapped as a JSON string so that it passes through the same name
                // check as an ordinary value.
                ScreenOrientation o = orientationArg(json(name), "an autorotate key");
                if (!allowed.is_boolean()) throw ScenarioFormatError("autorotate: \"" + name + "\" must be true or false");
                expectEqual(allowed, d.screen().autorotate(o), "auto-rotation to " + name);
            }
        } else if (key == "opened_urls" || key == "launched_apps" || key == "permission_requests" || key == "orientations_set") {
            if (!expected.is_array()) throw ScenarioFormatError("\"" + key + "\" must be a list");
            // The condition above admits four keys, so the last branch stands for
            // "orientations_set". A new list key has to be added in both places, or it would be
            // read as "orientation" entries.
            const char* kind = key == "opened_urls" ? "open_url" : key == "launched_apps" ? "start_activity" :
                               key == "permission_requests" ? "permission_request" : "orientation";
            expectEqual(expected, listOf(d.log().values(kind)), key);
        } else if (key == "permissions") {
            for (auto& [name, state] : objectArg(expected, "permissions").items()) {
                // Checks the expected word before asking for the state, so a typing error isn't
                // reported as a permission in the wrong state.
                if (!state.is_string() || !permissionStateFromName(state.get<std::string>()))
                    throw ScenarioFormatError("permissions: \"" + name + "\" is \"not_asked\", \"asked\", \"granted\" or \"denied\"");
                expectEqual(state, std::string(permissionStateName(d.permissions().state(name))), "permission " + name);
            }
        } else {
            throw ScenarioFormatError("unknown key \"" + key + "\" of \"expect_device\"");
        }
    }
}

}  // namespace

// A start key's callback gets the value itself, while a step's callback gets the whole step and
// picks its own key out of it. Both forms of "device" end in applyDevice and so accept the same
// keys.
void registerDeviceSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("device", [](ScenarioRun&, const json& value) { applyDevice(value); });
    ext.addStep("device", [](ScenarioRun&, const json& step) { applyDevice(step["device"]); });
    ext.addStep("expect_device", [](ScenarioRun&, const json& step) { expectDevice(step["expect_device"]); });
    ext.addStep("permission", [](ScenarioRun& run, const json& step) {
        const json& v = objectArg(step["permission"], "permission");
        // One entry that must be "camera" rules out extra keys. The contains test also has to
        // precede the lookup, since operator[] on a const object requires the key to exist.
        if (v.size() != 1 || !v.contains("camera") || !v["camera"].is_string())
            throw ScenarioFormatError("permission is {\"camera\": TEXT}, the answer passed on as it is");
        auto* handler = run.app().world().findObjectOfType<PermissionsHandler>(true);
        // Whether a handler exists depends on the scene that is loaded, not on how the step is
        // written, hence a failed expectation and not a format error.
        if (!handler) throw ExpectationFailed("no PermissionsHandler in the loaded scene");
        handler->HandlePermissionResult(v["camera"].get<std::string>());
    });
}

}  // namespace zk
