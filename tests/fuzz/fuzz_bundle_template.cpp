// A bundle that passes every integrity check but carries a hostile object template: the
// input becomes the template of a well-formed, correctly hashed bundle, which is opened, and
// its root object is read back, parsed and built as the bundle loader's object request does
// (here on one thread). The bundle_open harness fuzzes the archive itself; most of its
// inputs stop at the checksums.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_file.h"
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
    zk::fuzz::MemoryFile file;
    Engine() {
        zk::Logger::clearSinks();
        zk::register_ui(registry);
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
    }
};

std::uint32_t crc32Of(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive of stored entries, as libzip writes one (no zip64: the inputs are small),
// built in memory so that no file is written and renamed for every input.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string archive, directory;
    for (const auto& entry : entries) {
        const std::string& name = entry.first;
        const std::string& bytes = entry.second;
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32Of(bytes);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        auto common = [&](std::string& out) {
            put16(out, 20);    // version needed
            put16(out, 0);     // flags
            put16(out, 0);     // stored
            put16(out, 0);     // time
            put16(out, 0x21);  // date: 1980-01-01
            put32(out, crc);
            put32(out, size);
            put32(out, size);
            put16(out, static_cast<std::uint32_t>(name.size()));
            put16(out, 0);  // extra field
        };
        put32(archive, 0x04034b50);
        common(archive);
        archive += name;
        archive += bytes;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

std::string bundleWith(const std::string& templateText) {
    zk::BundleManifest manifest;
    manifest.name = "zv_fuzz";
    manifest.version = "1";
    manifest.templates = {kTemplate};
    manifest.assets = {{kTemplate, templateText.size(), zk::bundle::sha256Hex(templateText), {}}};
    manifest.hash = zk::BundleManifest::contentHash(manifest.assets);
    return storedZip({{"manifest.json", manifest.toJson().dump()}, {kTemplate, templateText}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    // The archive this harness writes must open, or every input would stop at the archive.
    static const bool archiveOpens = [] {
        const std::string archive = bundleWith(R"({"object": {"name": "zv_fuzz"}})");
        return zk::ContentBundle::openSync(engine.file.hold(reinterpret_cast<const uint8_t*>(archive.data()), archive.size())) != nullptr;
    }();
    if (!archiveOpens) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string archive = bundleWith(text);
    const std::string path = engine.file.hold(reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
    auto bundle = zk::ContentBundle::openSync(path);
    if (!bundle) return 0;
    for (const auto& name : bundle->templateNames()) {
        const auto entry = bundle->templatePath(name);
        const auto text = entry ? bundle->readEntry(*entry) : std::nullopt;
        if (!text) std::abort();  // it was verified a moment ago
        try {
            const nlohmann::json doc = zk::SceneLoader::parse(*text, path + ":" + *entry);
            zk::SceneLoader loader(*engine.world, nullptr, path + ":" + *entry);
            auto root = loader.loadObject(doc);
            (void)root->path();
        } catch (const zk::SceneError&) {
        }
    }
    bundle->unload();
    return 0;
}
