/*
 * Turns a bundle manifest into JSON and back, and derives a content hash from an asset list.
 * Reading stops at the first broken rule and drops the half-filled manifest, so a caller gets
 * either one that passed the checks here or nullopt with one message. Assets are read before the
 * templates and scenes are checked, because those two lists may name only listed assets.
 */
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/bundle.h"
#include "platform/bundle/entry_name.h"
#include "platform/bundle/sha256.h"

namespace zk {

namespace {

using Json = nlohmann::json;

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool readString(const Json& json, const char* key, std::string& out, std::string* error) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return fail(error, std::string("manifest needs a \"") + key + "\" string");
    out = it->get<std::string>();
    return true;
}

// Accepts an empty list. The strings are not checked as paths here; fromJson later requires each
// to be a listed asset, whose path has passed isSafeEntryName.
bool readPathList(const Json& json, const char* key, std::vector<std::string>& out, std::string* error) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return fail(error, std::string("manifest needs a \"") + key + "\" list");
    for (const auto& item : *it) {
        if (!item.is_string()) return fail(error, std::string("manifest \"") + key + "\" holds a non-string");
        out.push_back(item.get<std::string>());
    }
    return true;
}

}  // namespace

Json BundleManifest::toJson() const {
    Json assetList = Json::array();
    for (const auto& a : assets) {
        Json item = {{"path", a.path}, {"size", a.size}, {"sha256", a.sha256}};
        // Left out when empty, because fromJson takes a missing key as no blocks but refuses even
        // an empty list on an asset below kBlockedAssetFrom.
        if (!a.blocks.empty()) item["blocks"] = a.blocks;
        assetList.push_back(std::move(item));
    }
    return {{"name", name}, {"version", version}, {"hash", hash}, {"templates", templates},
            {"scenes", scenes}, {"assets", assetList}};
}

std::optional<BundleManifest> BundleManifest::fromJson(const Json& json, std::string* error) {
    if (!json.is_object()) {
        fail(error, "manifest is not a JSON object");
        return std::nullopt;
    }
    BundleManifest m;
    if (!readString(json, "name", m.name, error) || !readString(json, "version", m.version, error) ||
        !readString(json, "hash", m.hash, error) || !readPathList(json, "templates", m.templates, error) ||
        !readPathList(json, "scenes", m.scenes, error))
        return std::nullopt;
    if (m.name.empty()) {
        fail(error, "manifest \"name\" is empty");
        return std::nullopt;
    }
    // Only the form is checked: 32 digits is the length contentHash yields, but the hash is not
    // recomputed from the assets here.
    if (!bundle::isLowerHex(m.hash, 32)) {
        fail(error, "manifest \"hash\" is not 32 lowercase hex digits");
        return std::nullopt;
    }
    auto assets = json.find("assets");
    if (assets == json.end() || !assets->is_array()) {
        fail(error, "manifest needs an \"assets\" list");
        return std::nullopt;
    }
    std::set<std::string> seen;
    for (const auto& item : *assets) {
        BundleAsset a;
        // contains() must come before each [] because item is const, and nlohmann's const
        // operator[] must not be given an absent key. A negative or fractional size fails
        // is_number_unsigned.
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("size") ||
            !item["size"].is_number_unsigned() || !item.contains("sha256") || !item["sha256"].is_string()) {
            fail(error, "manifest asset needs \"path\" string, \"size\" non-negative integer and \"sha256\" string");
            return std::nullopt;
        }
        a.path = item["path"].get<std::string>();
        a.size = item["size"].get<uint64_t>();
        a.sha256 = item["sha256"].get<std::string>();
        std::string why;
        if (!bundle::isSafeEntryName(a.path, &why)) {
            fail(error, "manifest asset \"" + a.path + "\": " + why);
            return std::nullopt;
        }
        if (a.path == "manifest.json") {
            fail(error, "manifest lists itself as an asset");
            return std::nullopt;
        }
        if (!bundle::isLowerHex(a.sha256, 64)) {
            fail(error, "manifest asset \"" + a.path + "\": sha256 is not 64 lowercase hex digits");
            return std::nullopt;
        }
        if (auto blocks = item.find("blocks"); blocks != item.end()) {
            // The count is checked against the size read above, so a.size has to be set before
            // this point.
            if (!blocks->is_array() || blocks->size() != BundleAsset::blockCount(a.size) || a.size < kBlockedAssetFrom) {
                fail(error, "manifest asset \"" + a.path + "\": \"blocks\" must list one digest per " +
                                std::to_string(kAssetBlockBytes) + " bytes of an asset of at least " +
                                std::to_string(kBlockedAssetFrom) + " bytes");
                return std::nullopt;
            }
            for (const auto& digest : *blocks) {
                if (!digest.is_string() || !bundle::isLowerHex(digest.get<std::string>(), 64)) {
                    fail(error, "manifest asset \"" + a.path + "\": a block digest is not 64 lowercase hex digits");
                    return std::nullopt;
                }
                a.blocks.push_back(digest.get<std::string>());
            }
        }
        // insert() gives false in second for a path already in the set. The same set serves the
        // templates and scenes check below.
        if (!seen.insert(a.path).second) {
            fail(error, "manifest lists asset \"" + a.path + "\" twice");
            return std::nullopt;
        }
        m.assets.push_back(std::move(a));
    }
    for (const auto* list : {&m.templates, &m.scenes})
        for (const auto& p : *list)
            if (!seen.count(p)) {
                fail(error, "manifest names \"" + p + "\" but does not list it among the assets");
                return std::nullopt;
            }
    return m;
}

std::string BundleManifest::contentHash(const std::vector<BundleAsset>& assets) {
    std::vector<const BundleAsset*> sorted;
    for (const auto& a : assets) sorted.push_back(&a);
    // Sorting pointers leaves the caller's vector alone and makes the hash independent of list
    // order: assets b and a are hashed as a, its sha256, b, its sha256, each followed by a
    // newline. Size and blocks do not enter the hash.
    std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->path < y->path; });
    bundle::Sha256 sha;
    for (const auto* a : sorted) {
        sha.update(a->path);
        sha.update("\n");
        sha.update(a->sha256);
        sha.update("\n");
    }
    return sha.finishHex().substr(0, 32);
}

// The pointer leads into assets, so it must not be used after that vector changes or the manifest
// is destroyed. Null means no such path.
const BundleAsset* BundleManifest::findAsset(const std::string& path) const {
    for (const auto& a : assets)
        if (a.path == path) return &a;
    return nullptr;
}

}  // namespace zk
