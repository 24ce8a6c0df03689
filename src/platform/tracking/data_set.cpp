/*
 * Loads a set of image targets from a JSON file and the PNG images beside it, and looks targets up
 * by name. Load passes the standard folder to LoadFrom, which checks the file name, the JSON and
 * then target after target, reading each image's pixel size from its header. Targets are gathered
 * in a local list, and the object's fields are replaced only when the whole set has passed. The
 * first problem found is logged and ends the load.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/tracking.h"

namespace zk {

namespace {

// Width and height from a PNG's IHDR chunk; nullopt when the bytes are not a PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& bytes) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A PNG's signature (8 bytes) and its IHDR chunk (length 4, type 4, data 13, checksum 4) make
    // 33 bytes, so every fixed offset read below lies inside the string.
    if (bytes.size() < 33) return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (static_cast<unsigned char>(bytes[i]) != sig[i]) return std::nullopt;
    if (bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        // PNG stores numbers with the highest byte first. The cast to unsigned char comes first
        // because plain char may be signed, and a byte of 0x80 or more would then spread its sign
        // into the upper bits. Bytes 00 00 02 80 give 640.
        return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    uint32_t w = be32(16), h = be32(20);
    // Up to 65536 pixels a side is accepted, which also keeps the conversion to int within range.
    if (w == 0 || h == 0 || w > 1u << 16 || h > 1u << 16) return std::nullopt;
    return std::make_pair(static_cast<int>(w), static_cast<int>(h));
}

// The type test must come first, since get<double>() throws on a value such as a string.
bool positiveSize(const nlohmann::json& v) { return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0.0; }

}  // namespace

std::filesystem::path DataSet::folder() { return folders().readOnlyData / "datasets"; }

bool DataSet::Load(const std::string& name) { return LoadFrom(folder(), name); }

// The pointer refers into targets_, so a later successful load of this data set invalidates it.
const ImageTargetInfo* DataSet::findTarget(std::string_view name) const {
    for (auto& t : targets_)
        if (t.name == name) return &t;
    return nullptr;
}

bool DataSet::LoadFrom(const std::filesystem::path& dir, const std::string& name) {
    auto fail = [&](const std::string& why) {
        logError("Data set '" + name + "' not loaded: " + why);
        return false;
    };
    // The name becomes part of a path, so it is checked before the path is built.
    if (!files::isPlainFileName(name)) return fail("the name is not a plain file name");
    const auto file = dir / (name + ".json");
    std::string readError;
    auto text = files::readAll(file, &readError);
    if (!text) return fail("cannot read " + file.string() + (readError.empty() ? "" : ": " + readError));
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail(file.string() + " is not a JSON object");
    if (!doc.contains("targets") || !doc["targets"].is_array()) return fail(file.string() + ": \"targets\" must be a list");

    std::vector<ImageTargetInfo> targets;
    std::set<std::string> names;
    for (std::size_t i = 0; i < doc["targets"].size(); ++i) {
        const auto& t = doc["targets"][i];
        const std::string where = file.string() + ": targets[" + std::to_string(i) + "]";
        if (!t.is_object()) return fail(where + " is not an object");
        // contains() has to precede each lookup: t is const, and indexing a const JSON object with
        // a missing key is undefined behaviour.
        if (!t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
            return fail(where + ": \"name\" must be a non-empty string");
        ImageTargetInfo info;
        info.name = t["name"].get<std::string>();
        // findTarget returns the first match, so a second target of the same name could never be
        // found.
        if (!names.insert(info.name).second) return fail(where + ": the target name '" + info.name + "' is used twice");
        if (!t.contains("image") || !t["image"].is_string() || !files::isPlainFileName(t["image"].get<std::string>()))
            return fail(where + ": \"image\" must be the file name of an image beside the data set");
        if (!t.contains("size") || !t["size"].is_array() || t["size"].size() != 2 || !positiveSize(t["size"][0]) ||
            !positiveSize(t["size"][1]))
            return fail(where + ": \"size\" must be [width, height] in metres, both positive");
        info.width = t["size"][0].get<float>();
        info.height = t["size"][1].get<float>();
        info.image = dir / t["image"].get<std::string>();
        // The image is read here to prove that it is there and to get its size; the pixels are not
        // decoded.
        auto bytes = files::readAll(info.image);
        if (!bytes) return fail(where + ": cannot read the image " + info.image.string());
        auto size = pngSize(*bytes);
        if (!size) return fail(where + ": " + info.image.string() + " is not a PNG image");
        info.imageWidth = size->first;
        info.imageHeight = size->second;
        targets.push_back(std::move(info));
    }
    // An empty list counts as a failure, so a loaded data set has at least one target.
    if (targets.empty()) return fail(file.string() + " lists no targets");
    // Nothing can be refused from here on. A repeated load replaces the earlier targets instead of
    // adding to them.
    name_ = name;
    targets_ = std::move(targets);
    loaded_ = true;
    return true;
}

std::vector<std::string> DataSet::namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range, and so an empty
    // result, instead of an exception.
    for (auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    // Directory iteration has no defined order, so sorting makes the result repeatable. The files
    // are listed by extension alone and may still fail to load.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zk
