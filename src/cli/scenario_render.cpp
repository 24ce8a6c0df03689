// The scenario's screen: the "screen" and "camera_image" start keys and the screenshot step.

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/files.h"
#include "platform/scene_render/camera_image_source.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"

namespace zk {

using nlohmann::json;

namespace {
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
    ext.addStartKey("camera_image", [](ScenarioRun& run, const json& v) {
        if (!v.is_string()) throw ScenarioFormatError("\"camera_image\" takes a PNG file or a folder of PNG files");
        std::string error;
        auto source = CameraImageSource::open(run.scenarioDir() / v.get<std::string>(), &error);
        if (!source) throw ScenarioFormatError("camera_image: " + error);
        service().setCameraImage(std::move(source));
    });
    ext.addStep("screenshot", [](ScenarioRun& run, const json& step) {
        const json& v = step["screenshot"];
        if (!v.is_string() || v.get<std::string>().empty()) throw ScenarioFormatError("screenshot takes a PNG file name");
        const auto target = run.scenarioDir() / v.get<std::string>();
        std::string error;
        auto pixels = service().readScreen(&error);
        if (!pixels) throw ExpectationFailed("screenshot: " + error);
        auto png = pixels->encodePng(render::PngOptions{.compressionLevel = render::kFastPngLevel}, &error);
        if (png.empty()) throw ExpectationFailed("screenshot: " + error);
        if (!files::createFolder(target.parent_path(), &error) ||
            !files::writeAtomic(target, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error))
            throw ExpectationFailed("screenshot: cannot write " + target.string() + ": " + error);
    });
}

}  // namespace zk
