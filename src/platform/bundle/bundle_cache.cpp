/*
 * Keeps bundle files on disk under folder, then name, then lowercase hash. Lookup and storing both
 * build their path through pathFor, which refuses a malformed name or hash, so unchecked text does
 * not become part of a path. Nothing is indexed in memory: each query asks the file system again.
 * Contents are not compared with the hash here.
 */
#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/bundle.h"
#include "platform/bundle/entry_name.h"
#include "platform/bundle/sha256.h"
#include "platform/log.h"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Hashes arrive from manifests and scene data in either case; the cache keeps lowercase names.
std::optional<std::string> normalHash(const std::string& hash) {
    std::string lower = hash;
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!bundle::isLowerHex(lower, 32)) return std::nullopt;
    return lower;
}

}  // namespace

BundleCache::BundleCache(fs::path folder) : folder_(std::move(folder)) {}

std::optional<fs::path> BundleCache::pathFor(const std::string& name, const std::string& hash) const {
    auto h = normalHash(hash);
    if (!h || !bundle::isPlainFileName(name)) return std::nullopt;
    return folder_ / name / *h;
}

bool BundleCache::isCached(const std::string& name, const std::string& hash) const {
    auto path = pathFor(name, hash);
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

bool BundleCache::store(const std::string& name, const std::string& hash, const fs::path& srcPath) {
    auto target = pathFor(name, hash);
    if (!target) {
        logError("Cannot cache bundle \"" + name + "\" version " + hash + ": invalid name or hash");
        return false;
    }
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    // Copying under a temporary name and then renaming means a half-written file does not appear
    // under its final name. Both names share one folder, so the rename stays within one file
    // system. The dot and suffix also make cachedVersions skip leftovers.
    fs::path temp = target->parent_path() / ("." + target->filename().string() + ".partial");
    fs::copy_file(srcPath, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, *target, ec);
    if (ec) {
        fs::remove(temp, ec);
        logError("Cannot cache bundle \"" + name + "\" from " + srcPath.string() + ": " + ec.message());
        return false;
    }
    return true;
}

std::vector<std::string> BundleCache::cachedVersions(const std::string& name) const {
    std::vector<std::string> versions;
    if (!bundle::isPlainFileName(name)) return versions;
    std::error_code ec;
    // A missing folder sets ec, which ends the loop and gives an empty list.
    for (fs::directory_iterator it(folder_ / name, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (bundle::isLowerHex(file, 32) && it->is_regular_file(ec)) versions.push_back(file);
    }
    // Directory order is unspecified; sorting makes the result repeatable, by hash text and not by
    // age.
    std::sort(versions.begin(), versions.end());
    return versions;
}

bool BundleCache::clear() {
    std::error_code ec;
    if (!fs::exists(folder_, ec)) return true;
    bool ok = true;
    std::vector<fs::path> children;
    // Paths are gathered before deleting, so removals cannot disturb the iteration. If listing
    // fails midway, those found are still removed, but the result is false.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) ok = false;
    // remove_all deletes a link itself, never what it points to.
    for (const auto& child : children) {
        std::error_code rec;
        fs::remove_all(child, rec);
        if (rec) {
            logError("Cannot clear bundle cache entry " + child.string() + ": " + rec.message());
            ok = false;
        }
    }
    return ok;
}

}  // namespace zk
