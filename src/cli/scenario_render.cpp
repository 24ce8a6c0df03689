// The scenario's screen and camera: the "screen", "camera_image" and "camera" start keys, the
// camera step and the screenshot step.

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/files.h"
#include "cli/camera_choice.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"

namespace zk {

using nlohmann::json;

namespace {
// A scenario's camera input, read from the scenario's folder; the same frames on every run.
void useScenarioCamera(ScenarioRun& run, const std::string& input, bool recognise) {
    std::string error;
    if (!useCamera(CameraChoice{(run.scenarioDir() / input).string(), std::nullopt, recognise, true}, &error))
        throw ScenarioFormatError("camera: " + error);
}

RenderService& service() {
    auto* s = Services::get<RenderService>();
    if (!s) throw ScenarioFormatError("this run has no screen");
    return *s;
}
}  // namespace

void registerRenderSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("screen", [](ScenarioRun&, const json& v) {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer() || v[0].get<int>() < 1 ||
            v[1].get<int>() < 1 || v[0].get<int>() > 8192 || v[1].get<int>() > 8192)
            throw ScenarioFormatError("\"screen\" takes [width, height] in pixels (1 to 8192)");
        service().setSize(v[0].get<int>(), v[1].get<int>());
    });
    // A picture behind the AR scene only; tracking stays with the scenario's tracking steps.
    ext.addStartKey("camera_image", [](ScenarioRun& run, const json& v) {
        if (!v.is_string()) throw ScenarioFormatError("\"camera_image\" takes an image file or a folder of frames");
        useScenarioCamera(run, v.get<std::string>(), false);
    });
    // The camera sees this video, frames folder or still, and the real tracker runs on it.
    ext.addStartKey("camera", [](ScenarioRun& run, const json& v) {
        if (!v.is_string()) throw ScenarioFormatError("\"camera\" takes a video file, a folder of frames or an image file");
        useScenarioCamera(run, v.get<std::string>(), true);
    });
    ext.addStep("camera", [](ScenarioRun& run, const json& step) {
        const json& v = step["camera"];
        if (!v.is_string()) throw ScenarioFormatError("camera takes a video file, a folder of frames or an image file");
        useScenarioCamera(run, v.get<std::string>(), true);
    });
    ext.addStep("screenshot", [](ScenarioRun& run, const json& step) {
        const json& v = step["screenshot"];
        if (!v.is_string() || v.get<std::string>().empty()) throw ScenarioFormatError("screenshot takes a PNG file name");
        const auto target = run.scenarioDir() / v.get<std::string>();
        std::string error;
        auto pixels = service().readScreen(&error);
        if (!pixels) throw ExpectationFailed("screenshot: " + error);
        auto png = pixels->encodePng(&error);
        if (png.empty()) throw ExpectationFailed("screenshot: " + error);
        if (!files::createFolder(target.parent_path(), &error) ||
            !files::writeAtomic(target, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error))
            throw ExpectationFailed("screenshot: cannot write " + target.string() + ": " + error);
    });
}

}  // namespace zk
