#pragma once
// Builds real zip bundles for the tests with libzip, good ones and deliberately broken ones.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bundle.h"

namespace zk::test {

struct FixtureEntry {
    std::string name;
    std::string data;
    bool deflate = true;
};

// A small valid bundle: a template, a scene and two assets, with a manifest describing them.
struct BundleSpec {
    std::vector<FixtureEntry> entries;
    std::vector<std::string> templates{"objects/zv_demo.json"};
    std::vector<std::string> scenes{"scenes/main.json"};

    static BundleSpec demo();
    // The manifest that truthfully describes every entry.
    BundleManifest manifest() const;
};

// Writes the entries and the manifest (as manifest.json, unless manifestText is given) to path.
void writeBundle(const std::filesystem::path& path, const BundleSpec& spec, const std::string* manifestText = nullptr);
void writeZip(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries);

// Overwrites the uncompressed size that the local and central headers of entry `name` state.
void patchStatedSize(const std::filesystem::path& zipPath, const std::string& name, uint32_t size);
// Replaces every occurrence of one byte string by another of the same length.
void patchBytes(const std::filesystem::path& path, const std::string& from, const std::string& to);

// Every path under root with its size, to show that nothing was written.
std::vector<std::string> snapshot(const std::filesystem::path& root);

// Whether byte `at` of a bundle of fileSize bytes lies in one of the samples its verified record keeps.
bool inSample(std::size_t at, uint64_t fileSize);

}  // namespace zk::test
