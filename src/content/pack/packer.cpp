/*
 * Packs product folders into zip bundles with a manifest of digests, and puts their videos beside
 * them. For one product, the sources are checked and listed, sounds are generated, every file is
 * digested into the manifest, and the archive is written under a temporary name, opened again as a
 * test and renamed; videos follow. Equal input gives equal bytes because lists are sorted and
 * entries carry a fixed date and mode. Helpers report problems by throwing, and packProduct turns
 * the exception into a result, so packAll can go on to the next product.
 */
#include "content/pack/packer.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "content/pack/generated_audio.h"
#include "content/pack/generated_video.h"
#include "platform/bundle/entry_name.h"
#include "platform/bundle/sha256.h"
#include "platform/log.h"

namespace zk::pack {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A product that cannot be packed; the text names the file.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 1980-01-01 00:00, the earliest DOS date: no clock or time zone leaks into the archive.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// A regular file with rw-r--r--, given to every entry so that the permissions on the packing
// machine do not change the archive.
constexpr zip_uint32_t kFileMode = 0100644;

// Formats that are compressed already gain nothing from deflate.
bool storedAsIs(const fs::path& path) {
    static const std::set<std::string> kinds = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".mp3", ".ogg",
                                                ".mp4", ".m4a", ".webm", ".zip", ".gz", ".ktx2"};
    std::string ext = path.extension().string();
    // Lower case first, so "Photo.JPG" matches ".jpg". The unsigned char parameter matters:
    // std::tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kinds.count(ext) > 0;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError(path.string() + ": cannot be read");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parses without exceptions, so an empty or broken file becomes an error that names its path.
Json readJsonObject(const fs::path& path) {
    Json doc = Json::parse(readText(path), nullptr, false);
    if (doc.is_discarded()) throw PackError(path.string() + ": not valid JSON");
    if (!doc.is_object()) throw PackError(path.string() + ": not a JSON object");
    return doc;
}

// One pass over the file yields its size, the digest of the whole and the digest of each block,
// without holding more than one buffer in memory.
BundleAsset digestFile(const fs::path& file, const std::string& entry) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PackError(file.string() + ": cannot be read");
    bundle::Sha256 sha;
    std::vector<std::string> blocks;
    std::optional<bundle::Sha256> block;
    uint64_t inBlock = 0;
    // Reads stay inside one block, so every block's digest sees exactly its bytes.
    std::vector<char> buffer(1 << 20);
    // Because a block is a whole number of full reads, inBlock meets the block size exactly and
    // the equality test below cannot be stepped over.
    static_assert(kAssetBlockBytes % (1 << 20) == 0);
    uint64_t size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and sets the stream's fail state, but gcount still
        // reports its bytes. When the size is a multiple of the buffer, a further read returns 0
        // and ends the loop.
        auto n = in.gcount();
        if (n <= 0) break;
        sha.update(buffer.data(), static_cast<std::size_t>(n));
        // Started only when there are bytes for it, so a file that ends on a block boundary gets
        // no extra digest of an empty block.
        if (!block) block.emplace();
        block->update(buffer.data(), static_cast<std::size_t>(n));
        inBlock += static_cast<uint64_t>(n);
        if (inBlock == kAssetBlockBytes) {
            blocks.push_back(block->finishHex());
            block.reset();
            inBlock = 0;
        }
        size += static_cast<uint64_t>(n);
    }
    if (in.bad()) throw PackError(file.string() + ": read error");
    // The remainder after the last full block gets a digest of its own. An empty file has no
    // blocks at all.
    if (block) blocks.push_back(block->finishHex());
    BundleAsset asset{entry, size, sha.finishHex(), {}};
    // The size is known only at the end, so block digests are always computed and dropped for
    // files below the limit.
    if (size >= kBlockedAssetFrom) asset.blocks = std::move(blocks);
    return asset;
}

// The product files of one kind, sorted by entry name; dot files (.gitkeep and the like) are left out.
std::vector<std::pair<std::string, fs::path>> collect(const fs::path& productDir, const std::string& folder,
                                                      bool recursive, const std::string& requiredExtension) {
    std::vector<std::pair<std::string, fs::path>> found;
    fs::path root = productDir / folder;
    std::error_code ec;
    // A missing folder means that the product has no files of this kind.
    if (!fs::exists(root, ec)) return found;
    if (!fs::is_directory(root, ec)) throw PackError(root.string() + ": not a folder");
    auto consider = [&](const fs::directory_entry& item) {
        // Relative to the product, not to the folder, so entries keep the folder's name, as in
        // "assets/narration/a.wav".
        fs::path rel = item.path().lexically_relative(productDir);
        // Every part of the path is tested, so a file inside a dot folder is left out as well.
        for (const auto& part : rel)
            if (part.string().starts_with(".")) return;
        std::error_code sec;
        // In recursive mode the iterator goes into the folder by itself; the folder gets no entry
        // of its own.
        if (item.is_directory(sec)) {
            if (!recursive) throw PackError(item.path().string() + ": " + folder + "/ holds files only");
            return;
        }
        if (!item.is_regular_file(sec)) throw PackError(item.path().string() + ": not a regular file");
        std::string entry = rel.generic_string();
        std::string why;
        if (!bundle::isSafeEntryName(entry, &why)) throw PackError(item.path().string() + ": unusable name (" + why + ")");
        // The comparison respects case: "heart.JSON" is refused where ".json" is required.
        if (!requiredExtension.empty() && item.path().extension() != requiredExtension)
            throw PackError(item.path().string() + ": " + folder + "/ holds " + requiredExtension + " files only");
        found.emplace_back(entry, item.path());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
    } else {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) consider(*it);
    }
    // An iteration error ends the loops above early. Throwing here keeps a partial listing from
    // being packed as if it were complete.
    if (ec) throw PackError(root.string() + ": " + ec.message());
    // Directory order is unspecified, and the order of entries decides the bytes of the bundle.
    std::sort(found.begin(), found.end());
    return found;
}

// Owns an open libzip archive. Adding only registers sources; libzip reads them and writes the
// archive in close(), so files given to addFile must stay in place and unchanged until then.
// Without a successful close() the destructor discards everything added.
class ZipWriter {
public:
    explicit ZipWriter(const fs::path& path) {
        int err = 0;
        // ZIP_TRUNCATE ignores the content of a file left at this path by an earlier run.
        za_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za_) {
            zip_error_t error;
            zip_error_init_with_code(&error, err);
            std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw PackError(path.string() + ": cannot create (" + text + ")");
        }
    }
    ~ZipWriter() {
        if (za_) zip_discard(za_);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addBuffer(const std::string& entry, const std::string& data) {
        // libzip frees the copy once the archive is written.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        // malloc is required because libzip releases the buffer with free. At least one byte is
        // asked for, since malloc(0) may return null and would look like a lack of memory.
        if (!copy) throw PackError(entry + ": out of memory");
        std::memcpy(copy, data.data(), data.size());
        // The final 1 hands the copy to the source. If no source is made, the copy is still ours
        // and is freed below.
        zip_source_t* src = zip_source_buffer(za_, copy, data.size(), 1);
        if (!src) {
            std::free(copy);
            fail(entry);
        }
        add(entry, src, true);
    }

    void addFile(const std::string& entry, const fs::path& file) {
        // Start 0 and length -1 take the whole file.
        zip_source_t* src = zip_source_file(za_, file.c_str(), 0, -1);
        if (!src) fail(entry);
        add(entry, src, !storedAsIs(file));
    }

    // When zip_close fails the archive stays open, so za_ is still valid for the error text and
    // for the destructor. It is cleared only on success, because zip_close has then freed it.
    void close() {
        if (zip_close(za_) != 0) fail("archive");
        za_ = nullptr;
    }

private:
    void add(const std::string& entry, zip_source_t* src, bool deflate) {
        zip_int64_t index = zip_file_add(za_, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
        // The archive takes over the source only when the add succeeds; after a failure it has to
        // be freed here.
        if (index < 0) {
            zip_source_free(src);
            fail(entry);
        }
        auto i = static_cast<zip_uint64_t>(index);
        // Level 0 means the method's default level. The Unix mode goes into the upper 16 bits of
        // the external attributes, hence the shift by 16.
        if (zip_set_file_compression(za_, i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_dostime(za_, i, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, kFileMode << 16) != 0)
            fail(entry);
    }
    [[noreturn]] void fail(const std::string& what) {
        throw PackError("cannot write " + what + " to the bundle (" + zip_strerror(za_) + ")");
    }

    zip_t* za_ = nullptr;
};

// Copies through a temporary name so a half-written file never takes the final name.
void copyInto(const fs::path& src, const fs::path& target) {
    // Beside the target, so that the rename does not cross file systems.
    fs::path temp = target.parent_path() / ("." + target.filename().string() + ".packing");
    std::error_code ec;
    fs::copy_file(src, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        // A separate code for the clean-up, so ec still holds the real cause for the message.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw PackError(target.string() + ": cannot write (" + ec.message() + ")");
    }
}

// Throws on the first problem. The key is stored in result before the checks, so a failed product
// can still be named.
void packInto(const fs::path& productDir, const fs::path& outRoot, PackResult& result) {
    // "products/heart/" has an empty file name, so its parent path "products/heart" is used and
    // the key is "heart" either way.
    fs::path dir = productDir.filename().empty() ? productDir.parent_path() : productDir;
    std::string key = dir.filename().string();
    result.key = key;
    if (!bundle::isPlainFileName(key)) throw PackError(productDir.string() + ": product key is not a plain file name");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw PackError(dir.string() + ": not a folder");

    Json product = readJsonObject(dir / "product.json");
    if (!product.contains("name") || !product["name"].is_string() || product["name"].get<std::string>() != key)
        throw PackError((dir / "product.json").string() + ": \"name\" must be the folder's name \"" + key + "\"");
    if (!product.contains("version") || !product["version"].is_string() || product["version"].get<std::string>().empty())
        throw PackError((dir / "product.json").string() + ": needs a \"version\" string");

    auto templates = collect(dir, "objects", false, ".json");
    auto scenes = collect(dir, "scenes", false, ".json");
    auto assets = collect(dir, "assets", true, "");
    auto videos = collect(dir, "videos", false, "");

    // Templates and scenes are checked here so a bad file is named now, not on a phone.
    std::map<std::string, std::string> rootNames;  // root object name -> template file
    for (const auto& [entry, file] : templates) {
        Json doc = readJsonObject(file);
        // A template either wraps its root object in "object" or is that object itself.
        const Json* node = doc.contains("object") && doc["object"].is_object() ? &doc["object"] : &doc;
        if (!node->contains("name") || !(*node)["name"].is_string())
            throw PackError(file.string() + ": the template's root object needs a \"name\" string");
        std::string name = (*node)["name"].get<std::string>();
        // emplace leaves an existing entry alone, so rootNames[name] still gives the first
        // template with this name.
        if (!rootNames.emplace(name, entry).second)
            throw PackError(file.string() + ": root object \"" + name + "\" is also in " + rootNames[name]);
    }
    if (!rootNames.count(key)) throw PackError(dir.string() + ": no object template whose root object is named \"" + key + "\"");
    // The result is dropped; the call is there for its exceptions.
    for (const auto& [entry, file] : scenes) readJsonObject(file);

    fs::path bundleDir = bundleFolder(outRoot);
    fs::create_directories(bundleDir, ec);
    if (ec) throw PackError(bundleDir.string() + ": cannot create (" + ec.message() + ")");

    // Sounds made from the product's recipes are written beside the bundle and removed afterwards.
    fs::path soundsDir = bundleDir / ("." + key + ".sounds");
    // A destructor does the removal, so it happens on success and on every throw below. It must
    // outlive zip.close(), which is when the generated files are read into the archive.
    struct RemoveAfter {
        fs::path dir;
        ~RemoveAfter() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } removeSounds{soundsDir};
    // Clears what an interrupted run may have left behind.
    fs::remove_all(soundsDir, ec);
    fs::create_directories(soundsDir, ec);
    if (ec) throw PackError(soundsDir.string() + ": cannot create (" + ec.message() + ")");
    std::vector<std::pair<std::string, fs::path>> generated;
    for (auto& made : generateSounds(dir, soundsDir)) {
        // Generated entries lie under assets/, so the product's own assets are the ones they could
        // collide with.
        auto clash = std::find_if(assets.begin(), assets.end(), [&](const auto& a) { return a.first == made.entry; });
        if (clash != assets.end())
            throw PackError((dir / kSoundRecipes).string() + ": makes " + made.entry + ", which is also the file " + clash->second.string());
        generated.emplace_back(made.entry, made.file);
    }

    BundleManifest manifest;
    manifest.name = key;
    manifest.version = product["version"].get<std::string>();
    std::vector<std::pair<std::string, fs::path>> all;
    for (const auto* list : {&templates, &scenes, &assets, &generated}) all.insert(all.end(), list->begin(), list->end());
    // Each list is sorted already, but joined they are not. Manifest and archive both follow this
    // one order.
    std::sort(all.begin(), all.end());
    for (const auto& [entry, file] : all) manifest.assets.push_back(digestFile(file, entry));
    for (const auto& [entry, file] : templates) manifest.templates.push_back(entry);
    for (const auto& [entry, file] : scenes) manifest.scenes.push_back(entry);
    // Computed from the asset list, so it has to come after the list is filled.
    manifest.hash = BundleManifest::contentHash(manifest.assets);
    fs::path staging = bundleDir / ("." + key + ".packing");
    fs::path target = bundleDir / key;
    try {
        ZipWriter zip(staging);
        // The manifest is the first entry and is not listed among its own assets, as it could not
        // contain its own digest.
        zip.addBuffer("manifest.json", manifest.toJson().dump(2) + "\n");
        for (const auto& [entry, file] : all) zip.addFile(entry, file);
        zip.close();
        // Open it the way the application will, so a bundle that would be refused is never published.
        if (!ContentBundle::openSync(staging)) throw PackError(staging.string() + ": the written bundle does not verify");
        // Replaces an earlier bundle of the same key in one step, after the new one has been
        // opened successfully.
        fs::rename(staging, target, ec);
        if (ec) throw PackError(target.string() + ": cannot write (" + ec.message() + ")");
    } catch (...) {
        // zip is local to the try block, so its destructor has already let go of the archive when
        // the staging file is removed here.
        fs::remove(staging, ec);
        throw;
    }
    result.bundlePath = target;
    result.manifest = std::move(manifest);

    // Videos drawn from the product's recipes, then the product's own video files beside them.
    for (const auto& made : generateVideos(dir, videoFolder(outRoot))) {
        // File names are compared, not paths, because both kinds end up in the same video folder
        // under their bare names.
        auto clash = std::find_if(videos.begin(), videos.end(), [&](const auto& v) { return v.second.filename() == made.filename(); });
        if (clash != videos.end())
            throw PackError((dir / kVideoRecipes).string() + ": makes " + made.filename().string() + ", which is also the file " +
                            clash->second.string());
        result.videos.push_back(made);
    }
    if (!videos.empty()) {
        fs::path videoDir = videoFolder(outRoot);
        fs::create_directories(videoDir, ec);
        if (ec) throw PackError(videoDir.string() + ": cannot create (" + ec.message() + ")");
        for (const auto& [entry, file] : videos) {
            fs::path copy = videoDir / file.filename();
            copyInto(file, copy);
            result.videos.push_back(copy);
        }
    }
}

}  // namespace

bool PackSummary::ok() const {
    // An empty list of products counts as success, since all_of is true for no elements.
    return error.empty() && std::all_of(products.begin(), products.end(), [](const PackResult& r) { return r.ok; });
}

fs::path bundleFolder(const fs::path& outRoot) { return outRoot / "Zarvik" / "version1" / "Android"; }
fs::path videoFolder(const fs::path& outRoot) { return outRoot / "Zarvik" / "version1" / "video"; }

// Does not pass on exceptions derived from std::exception: the message goes into the result, the
// log and, when given, *error. On success *error is left untouched.
PackResult packProduct(const fs::path& productDir, const fs::path& outRoot, std::string* error) {
    PackResult result;
    try {
        packInto(productDir, outRoot, result);
        result.ok = true;
        log("Packed " + result.key + " (" + std::to_string(result.manifest.assets.size()) + " assets, hash " +
            result.manifest.hash + ") to " + result.bundlePath.string());
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
        logError("Cannot pack " + productDir.string() + ": " + result.error);
        if (error) *error = result.error;
    }
    return result;
}

PackSummary packAll(const fs::path& productsDir, const fs::path& outRoot) {
    PackSummary summary;
    std::error_code ec;
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(productsDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        if (it->is_directory(dec) && !it->path().filename().string().starts_with(".")) dirs.push_back(it->path());
    }
    // If the folder cannot be listed to its end, no product is packed, not even those already
    // found.
    if (ec) {
        summary.error = productsDir.string() + ": " + ec.message();
        logError("Cannot pack " + summary.error);
        return summary;
    }
    std::sort(dirs.begin(), dirs.end());
    // A product that fails is recorded in its own result and does not stop the ones after it.
    for (const auto& dir : dirs) summary.products.push_back(packProduct(dir, outRoot));
    return summary;
}

}  // namespace zk::pack
