// A bundle that passes every integrity check but carries a hostile object template: the
// input becomes the template of a well-formed, correctly hashed bundle, which is opened, and
// its root object is read back, parsed and built as the bundle loader's object request does
// (here on one thread). The bundle_open harness fuzzes the archive itself; most of its
// inputs stop at the checksums.

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>

#include "platform/bundle.h"
#include "platform/bundle/sha256.h"
#include "platform/scene_file.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace {

const char* const kTemplate = "objects/zv_fuzz.json";

struct Engine {
    zk::TypeRegistry registry;
    std::unique_ptr<zk::World> world;
    std::string path = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zarvik-fuzz-bundle-") + std::to_string(::getpid());
    Engine() {
        zk::Logger::clearSinks();
        zk::register_ui(registry);
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
    }
    ~Engine() { ::unlink(path.c_str()); }
};

bool writeBundle(const std::string& path, const std::string& templateText) {
    zk::BundleManifest manifest;
    manifest.name = "zv_fuzz";
    manifest.version = "1";
    manifest.templates = {kTemplate};
    manifest.assets = {{kTemplate, templateText.size(), zk::bundle::sha256Hex(templateText), {}}};
    manifest.hash = zk::BundleManifest::contentHash(manifest.assets);
    const std::string manifestText = manifest.toJson().dump();

    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return false;
    auto add = [&](const char* name, const std::string& bytes) {
        zip_source_t* source = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (!source) return false;
        const zip_int64_t index = zip_file_add(za, name, source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        return zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
    };
    if (!add("manifest.json", manifestText) || !add(kTemplate, templateText)) {
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!writeBundle(engine.path, text)) std::abort();
    auto bundle = zk::ContentBundle::openSync(engine.path);
    if (!bundle) return 0;
    for (const auto& name : bundle->templateNames()) {
        const auto entry = bundle->templatePath(name);
        const auto text = entry ? bundle->readEntry(*entry) : std::nullopt;
        if (!text) std::abort();  // it was verified a moment ago
        try {
            const nlohmann::json doc = zk::SceneLoader::parse(*text, engine.path + ":" + *entry);
            zk::SceneLoader loader(*engine.world, nullptr, engine.path + ":" + *entry);
            auto root = loader.loadObject(doc);
            (void)root->path();
        } catch (const zk::SceneError&) {
        }
    }
    bundle->unload();
    return 0;
}
