// A scene file or an object template: parsed and built into detached objects with the
// engine's own component types, or refused with a SceneError.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace {

struct Engine {
    zk::TypeRegistry registry;
    std::unique_ptr<zk::World> world;
    Engine() {
        zk::register_ui(registry);
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const nlohmann::json doc = zk::SceneLoader::parse(text, "fuzz.json");
        zk::SceneLoader loader(*engine.world, nullptr, "fuzz.json");
        if (doc.is_object() && doc.contains("objects"))
            (void)loader.loadScene(doc);
        else
            (void)loader.loadObject(doc);
    } catch (const zk::SceneError&) {
    }
    return 0;
}
