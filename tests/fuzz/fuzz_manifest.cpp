// A bundle's manifest.json: read and checked, and the content hash of what it lists computed.

#include <cstdint>
#include <string_view>

#include "platform/bundle.h"
#include "platform/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto doc = zk::json_text::parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!doc) return 0;
    auto manifest = zk::BundleManifest::fromJson(*doc, &error);
    if (!manifest) return 0;
    (void)zk::BundleManifest::contentHash(manifest->assets);
    for (const auto& asset : manifest->assets) (void)manifest->findAsset(asset.path);
    (void)manifest->toJson().dump();
    return 0;
}
