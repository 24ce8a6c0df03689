#pragma once
// Builds content bundles from product sources (data/products/KEY/) into the content
// server's layout: ROOT/Zarvik/version1/Android/KEY and ROOT/Zarvik/version1/video/.
// The same sources always give the same bytes. docs/bundle-format.md describes both layouts.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/bundle.h"

namespace zk::pack {

struct PackResult {
    bool ok = false;
    std::string key;
    std::filesystem::path bundlePath;           // ROOT/Zarvik/version1/Android/KEY
    std::vector<std::filesystem::path> videos;  // copies under ROOT/Zarvik/version1/video/
    BundleManifest manifest;
    std::string error;  // what was wrong, naming the file, when !ok
};

struct PackSummary {
    std::vector<PackResult> products;
    std::string error;  // set when the products folder itself cannot be read
    bool ok() const;
};

// Where a product's bundle and the videos go below outRoot.
std::filesystem::path bundleFolder(const std::filesystem::path& outRoot);
std::filesystem::path videoFolder(const std::filesystem::path& outRoot);

// Packs one product; on failure nothing already in outRoot is replaced and *error says why.
PackResult packProduct(const std::filesystem::path& productDir, const std::filesystem::path& outRoot,
                       std::string* error = nullptr);

// Packs every product folder of productsDir, in name order.
PackSummary packAll(const std::filesystem::path& productsDir, const std::filesystem::path& outRoot);

}  // namespace zk::pack
