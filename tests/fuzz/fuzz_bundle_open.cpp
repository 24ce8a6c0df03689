// A product file as it lies in the content folder: opened and verified as a bundle, and
// when it opens, every entry it lists read back.

#include <cstdint>

#include "memory_file.h"
#include "platform/bundle.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zk::fuzz::MemoryFile file;
    static const bool quiet = [] {
        zk::Logger::clearSinks();  // a refusal is logged; thousands a second would drown the output
        return true;
    }();
    (void)quiet;
    auto bundle = zk::ContentBundle::openSync(file.hold(data, size));
    if (!bundle) return 0;
    for (const auto& asset : bundle->manifest().assets) (void)bundle->readEntry(asset.path);
    for (const auto& name : bundle->templateNames()) (void)bundle->templatePath(name);
    bundle->unload();
    return 0;
}
