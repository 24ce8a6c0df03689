#pragma once
// Content bundles: zip archives holding manifest.json, object templates, scenes and
// assets (docs/bundle-format.md). A bundle is fully verified the first time it is opened;
// a record beside it (platform/bundle/verified_record.h) lets later opens of the unchanged
// file skip hashing its assets. A file that fails any check opens as no bundle with a log
// line naming the file and the reason. Opening writes nothing but that record.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zk {

// Assets of at least kBlockedAssetFrom bytes also carry the SHA-256 of each kAssetBlockBytes
// block, so that opening can verify a large asset on several cores at once.
constexpr uint64_t kAssetBlockBytes = 1ull << 20;
constexpr uint64_t kBlockedAssetFrom = 8ull << 20;

struct BundleAsset {
    std::string path;    // entry name inside the archive
    uint64_t size = 0;   // uncompressed size in bytes
    std::string sha256;  // 64 lowercase hex digits
    // The digests of the asset's blocks in order (the last may be short); empty for assets
    // smaller than kBlockedAssetFrom, and in bundles written before blocks were recorded.
    std::vector<std::string> blocks;

    static std::size_t blockCount(uint64_t size) { return static_cast<std::size_t>((size + kAssetBlockBytes - 1) / kAssetBlockBytes); }
};

// The bundle's table of contents; every entry of the archive except manifest.json is an asset.
struct BundleManifest {
    std::string name;
    std::string version;
    std::string hash;                    // 32 lowercase hex digits, see contentHash()
    std::vector<std::string> templates;  // entry paths of object templates, e.g. "objects/zv_demo.json"
    std::vector<std::string> scenes;     // entry paths of scenes
    std::vector<BundleAsset> assets;

    nlohmann::json toJson() const;
    // Checks types, digests, entry names and that templates and scenes are listed assets.
    static std::optional<BundleManifest> fromJson(const nlohmann::json& json, std::string* error);

    // The first 128 bits of SHA-256 over every asset's path and digest, in byte order of path.
    static std::string contentHash(const std::vector<BundleAsset>& assets);
    const BundleAsset* findAsset(const std::string& path) const;
};

class ContentBundle {
public:
    // Told bytes verified and bytes to verify; returning false abandons the open.
    using Progress = std::function<bool(uint64_t done, uint64_t total)>;

    // Opens and verifies the bundle; nullptr (and an error line naming file and reason) on failure.
    static std::shared_ptr<ContentBundle> openSync(const std::filesystem::path& path, const Progress& progress = {});

    ~ContentBundle();
    ContentBundle(const ContentBundle&) = delete;
    ContentBundle& operator=(const ContentBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const BundleManifest& manifest() const { return manifest_; }
    std::vector<std::string> scenePaths() const { return manifest_.scenes; }
    // Names of the root objects of the object templates, in manifest order.
    std::vector<std::string> templateNames() const;
    // Entry path of the template whose root object has this name.
    std::optional<std::string> templatePath(const std::string& name) const;

    // True for an asset listed in the manifest (and so verified at open).
    bool contains(const std::string& path) const;
    // Reads a listed asset into memory, checking its size and digest again on the way.
    std::optional<std::string> readEntry(const std::string& path) const;

    // Closes the archive; the manifest stays readable, entries do not.
    void unload();
    bool isUnloaded() const;

private:
    struct Archive;
    ContentBundle() = default;

    std::filesystem::path path_;
    BundleManifest manifest_;
    std::vector<std::pair<std::string, std::string>> templateNames_;  // (root object name, entry path)
    mutable std::mutex mutex_;
    std::unique_ptr<Archive> archive_;
};

// Opens a bundle on a worker thread. progress() runs from 0 to 1; done is set last, after
// the result is in place. Dropping the request abandons the open and waits for the worker.
class BundleOpenRequest {
public:
    static std::shared_ptr<BundleOpenRequest> start(const std::filesystem::path& path);
    ~BundleOpenRequest();
    BundleOpenRequest(const BundleOpenRequest&) = delete;
    BundleOpenRequest& operator=(const BundleOpenRequest&) = delete;

    bool isDone() const { return done_.load(std::memory_order_acquire); }
    // Blocks the calling thread (never the frame loop's) until the request is done.
    void wait() const { done_.wait(false, std::memory_order_acquire); }
    float progress() const { return progress_.load(std::memory_order_acquire); }
    // The opened bundle once done; nullptr before that and when the open failed.
    std::shared_ptr<ContentBundle> bundle() const;

private:
    BundleOpenRequest() = default;

    std::atomic<bool> done_{false};
    std::atomic<bool> abandon_{false};
    std::atomic<float> progress_{0.0f};
    std::shared_ptr<ContentBundle> bundle_;  // written by the worker before done_
    std::thread worker_;
};

// Versions of bundles kept in one folder, a copy per (bundle name, 128-bit content hash):
// FOLDER/NAME/HASH. Names must be plain file names and hashes 32 hex digits.
class BundleCache {
public:
    explicit BundleCache(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    bool isCached(const std::string& name, const std::string& hash) const;
    // Copies srcPath into the cache (through a temporary file and a rename); false and a log line on failure.
    bool store(const std::string& name, const std::string& hash, const std::filesystem::path& srcPath);
    // Where the version lies (or would lie); nullopt for an invalid name or hash.
    std::optional<std::filesystem::path> pathFor(const std::string& name, const std::string& hash) const;
    // The hashes cached for a bundle, sorted.
    std::vector<std::string> cachedVersions(const std::string& name) const;
    // Removes everything inside the cache folder (never the folder's surroundings).
    bool clear();

private:
    std::filesystem::path folder_;
};

}  // namespace zk
