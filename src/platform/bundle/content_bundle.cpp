#include <zip.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/bundle.h"
#include "platform/bundle/entry_name.h"
#include "platform/bundle/sha256.h"
#include "platform/bundle/verified_record.h"
#include "platform/cpu_cores.h"
#include "platform/json_text.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include "platform/log.h"

namespace zk {

namespace {

using Json = nlohmann::json;

// Limits that keep a hostile archive from exhausting memory or time.
constexpr zip_int64_t kMaxEntries = 100000;
constexpr uint64_t kMaxManifestBytes = 4ull << 20;
constexpr uint64_t kMaxDocumentBytes = 64ull << 20;  // one template or scene, parsed in memory
constexpr uint64_t kMaxBundleBytes = 16ull << 30;    // all assets together, uncompressed
constexpr std::size_t kChunk = 1 << 20;

const char* const kManifestName = "manifest.json";

// Why a bundle is refused; caught in openSync and turned into the log line.
struct Rejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Abandoned {};

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

class ZipFile {
public:
    ZipFile(zip_t* za, zip_uint64_t index) : file_(zip_fopen_index(za, index, 0)) {}
    ~ZipFile() {
        if (file_) zip_fclose(file_);
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    zip_file_t* get() const { return file_; }

private:
    zip_file_t* file_;
};

// Hashes chunks on a second thread while the caller reads the next one, so reading a
// large entry and verifying it overlap instead of adding up.
class PipelinedHasher {
public:
    PipelinedHasher() : worker_([this] { run(); }) {}
    ~PipelinedHasher() {
        {
            // The chunk being hashed belongs to the caller: finish with it before going.
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return pending_ == nullptr; });
            quit_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    PipelinedHasher(const PipelinedHasher&) = delete;
    PipelinedHasher& operator=(const PipelinedHasher&) = delete;

    // Waits until the previous chunk is hashed, then hashes this one in the background.
    // The caller keeps `data` untouched until the next hand() or finishHex() returns.
    void hand(const char* data, std::size_t size) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == nullptr; });
        pending_ = data;
        pendingSize_ = size;
        wake_.notify_one();
    }
    std::string finishHex() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == nullptr; });
        return sha_.finishHex();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
            if (pending_ == nullptr) return;
            const char* data = pending_;
            std::size_t size = pendingSize_;
            lock.unlock();
            sha_.update(data, size);
            lock.lock();
            pending_ = nullptr;
            idle_.notify_all();
        }
    }

    bundle::Sha256 sha_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    const char* pending_ = nullptr;
    std::size_t pendingSize_ = 0;
    bool quit_ = false;
    std::thread worker_;
};

// Entries this large are verified with the hashing overlapped with the reading.
constexpr uint64_t kPipelineFrom = 8u << 20;

// Verifies the blocks of a large asset against their digests on several threads while the
// caller reads the next blocks: the caller fills a free buffer with one block, submits it,
// and a worker hashes and compares it. At most one buffer per worker and one more are held.
class BlockVerifier {
public:
    explicit BlockVerifier(const std::vector<std::string>& digests) : digests_(digests) {
        const unsigned cores = usableCores();
        const std::size_t workers = std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, std::min<std::size_t>(3, digests.size()));
        for (std::size_t i = 0; i <= workers; ++i) free_.push_back(std::unique_ptr<char[]>(new char[kAssetBlockBytes]));
        for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { run(); });
    }
    ~BlockVerifier() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }
    BlockVerifier(const BlockVerifier&) = delete;
    BlockVerifier& operator=(const BlockVerifier&) = delete;

    // A buffer of kAssetBlockBytes to read the next block into (waits for one to come back).
    std::unique_ptr<char[]> take() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [this] { return !free_.empty(); });
        auto buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    // Hands block `index` (its first `size` bytes) to the workers.
    void submit(std::size_t index, std::unique_ptr<char[]> buffer, std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back({index, size, std::move(buffer)});
        }
        wake_.notify_one();
    }
    // Waits for every submitted block; the first block that did not match, if any.
    std::optional<std::size_t> finish() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [this] { return work_.empty() && busy_ == 0; });
        return firstBad_;
    }

private:
    struct Job {
        std::size_t index;
        std::size_t size;
        std::unique_ptr<char[]> buffer;
    };
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !work_.empty(); });
            if (work_.empty()) return;
            Job job = std::move(work_.front());
            work_.pop_front();
            ++busy_;
            lock.unlock();
            const bool matches = job.index < digests_.size() &&
                                 bundle::sha256Hex(std::string_view(job.buffer.get(), job.size)) == digests_[job.index];
            lock.lock();
            --busy_;
            if (!matches && (!firstBad_ || job.index < *firstBad_)) firstBad_ = job.index;
            free_.push_back(std::move(job.buffer));
            returned_.notify_all();
        }
    }

    const std::vector<std::string>& digests_;
    std::mutex mutex_;
    std::condition_variable wake_, returned_;
    std::deque<Job> work_;
    std::vector<std::unique_ptr<char[]>> free_;
    std::size_t busy_ = 0;
    std::optional<std::size_t> firstBad_;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

// Reads the blocks of a stored (uncompressed) entry by their byte ranges. libzip checks the
// CRC-32 only of an entry read whole; the block digests check every byte already, and the
// CRC pass over the same bytes would cost as much time as the reading itself.
class StoredRangeReader {
public:
    StoredRangeReader(zip_t* za, zip_uint64_t index, std::string name) : za_(za), index_(index), name_(std::move(name)) {}
    // Reads `size` bytes from `start` into `out`; throws Rejected when the archive gives fewer.
    void read(uint64_t start, char* out, uint64_t size) const {
        zip_source_t* src = zip_source_zip(za_, za_, index_, 0, start, static_cast<zip_int64_t>(size));
        if (!src || zip_source_open(src) != 0) {
            if (src) zip_source_free(src);
            throw Rejected("entry " + inQuotes(name_) + " cannot be read (" + zip_strerror(za_) + ")");
        }
        uint64_t got = 0;
        while (got < size) {
            zip_int64_t n = zip_source_read(src, out + got, size - got);
            if (n <= 0) break;
            got += static_cast<uint64_t>(n);
        }
        zip_source_close(src);
        zip_source_free(src);
        if (got != size) throw Rejected("entry " + inQuotes(name_) + " is damaged (it ends before its stated size)");
    }

private:
    zip_t* za_;
    zip_uint64_t index_;
    std::string name_;
};

// True for an entry stored as it is (no compression, no encryption), whose stored and
// uncompressed sizes agree.
bool isPlainStored(zip_t* za, zip_uint64_t index, uint64_t size) {
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0) return false;
    const zip_uint64_t need = ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if ((st.valid & need) != need || st.comp_method != ZIP_CM_STORE) return false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
    return st.size == size && st.comp_size == size;
}

// Streams a large asset that carries block digests through a BlockVerifier, never reading
// more than one byte past its size. Returns the bytes read; throws Rejected on a block that
// does not match.
uint64_t streamBlockedEntry(zip_t* za, zip_uint64_t index, const BundleAsset& asset,
                            const std::function<bool(uint64_t)>& onBytes) {
    BlockVerifier verifier(asset.blocks);
    auto finishBlocks = [&] {
        if (auto bad = verifier.finish())
            throw Rejected("entry " + inQuotes(asset.path) + " block " + std::to_string(*bad) +
                           " does not match its SHA-256 digest in the manifest");
    };
    if (isPlainStored(za, index, asset.size)) {
        const StoredRangeReader reader(za, index, asset.path);
        for (std::size_t block = 0; block < asset.blocks.size(); ++block) {
            const uint64_t start = static_cast<uint64_t>(block) * kAssetBlockBytes;
            const uint64_t length = std::min<uint64_t>(kAssetBlockBytes, asset.size - start);
            auto buffer = verifier.take();
            reader.read(start, buffer.get(), length);
            verifier.submit(block, std::move(buffer), static_cast<std::size_t>(length));
            if (onBytes && !onBytes(length)) throw Abandoned{};
        }
        finishBlocks();
        return asset.size;
    }
    ZipFile file(za, index);
    if (!file.get()) throw Rejected("entry " + inQuotes(asset.path) + " cannot be read (" + zip_strerror(za) + ")");
    uint64_t count = 0;
    for (std::size_t block = 0;; ++block) {
        auto buffer = verifier.take();
        std::size_t filled = 0;
        // A block is read whole (the last one up to the end), plus one byte at the very end
        // to see an entry that inflates beyond its size.
        while (filled < kAssetBlockBytes) {
            const uint64_t room = std::min<uint64_t>(kAssetBlockBytes - filled, asset.size - count + 1);
            zip_int64_t n = zip_fread(file.get(), buffer.get() + filled, room);
            if (n < 0) throw Rejected("entry " + inQuotes(asset.path) + " is damaged (" + zip_file_strerror(file.get()) + ")");
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
            count += static_cast<uint64_t>(n);
            if (count > asset.size)
                throw Rejected("entry " + inQuotes(asset.path) + " inflates beyond its stated size of " +
                               std::to_string(asset.size) + " bytes");
            if (onBytes && !onBytes(static_cast<uint64_t>(n))) throw Abandoned{};
        }
        if (filled == 0) break;
        if (block >= asset.blocks.size())
            throw Rejected("entry " + inQuotes(asset.path) + " holds more blocks than the manifest lists");
        verifier.submit(block, std::move(buffer), filled);
        if (filled < kAssetBlockBytes) break;
    }
    finishBlocks();
    return count;
}

// Streams one entry through SHA-256, never reading more than one byte past `limit`, so
// an entry that inflates beyond the size it was declared with is stopped at once.
// Keeps the bytes in *capture when given. Returns (bytes read, hex digest).
std::pair<uint64_t, std::string> streamEntry(zip_t* za, zip_uint64_t index, const std::string& name, uint64_t limit,
                                             std::vector<char>& buffer, std::string* capture,
                                             const std::function<bool(uint64_t)>& onBytes) {
    ZipFile file(za, index);
    if (!file.get()) throw Rejected("entry " + inQuotes(name) + " cannot be read (" + zip_strerror(za) + ")");
    const bool pipelined = limit >= kPipelineFrom && buffer.size() > 1;
    std::vector<char> second;  // declared before the hasher, which may still read it while it goes
    std::optional<bundle::Sha256> sha;
    std::optional<PipelinedHasher> hasher;
    if (pipelined) {
        hasher.emplace();
        second.resize(buffer.size());
    } else {
        sha.emplace();
    }
    std::vector<char>* current = &buffer;
    uint64_t count = 0;
    for (;;) {
        uint64_t want = std::min<uint64_t>(current->size(), limit - count + 1);
        zip_int64_t n = zip_fread(file.get(), current->data(), want);
        if (n < 0)
            throw Rejected("entry " + inQuotes(name) + " is damaged (" + zip_file_strerror(file.get()) + ")");
        if (n == 0) break;
        count += static_cast<uint64_t>(n);
        if (count > limit)
            throw Rejected("entry " + inQuotes(name) + " inflates beyond its stated size of " + std::to_string(limit) +
                           " bytes");
        if (capture) capture->append(current->data(), static_cast<std::size_t>(n));
        if (pipelined) {
            hasher->hand(current->data(), static_cast<std::size_t>(n));
            current = current == &buffer ? &second : &buffer;
        } else {
            sha->update(current->data(), static_cast<std::size_t>(n));
        }
        if (onBytes && !onBytes(static_cast<uint64_t>(n))) throw Abandoned{};
    }
    return {count, pipelined ? hasher->finishHex() : sha->finishHex()};
}

void checkAsset(const BundleAsset& asset, const std::pair<uint64_t, std::string>& read) {
    if (read.first != asset.size)
        throw Rejected("entry " + inQuotes(asset.path) + " holds " + std::to_string(read.first) +
                       " bytes, the manifest says " + std::to_string(asset.size));
    if (read.second != asset.sha256)
        throw Rejected("entry " + inQuotes(asset.path) + " does not match its SHA-256 digest in the manifest");
}

Json parseDocument(const std::string& name, const std::string& text, const char* kind) {
    std::string why;
    auto parsed = json_text::parse(text, &why);
    if (!parsed) throw Rejected(std::string(kind) + " " + inQuotes(name) + " is not valid JSON: " + why);
    Json doc = std::move(*parsed);
    if (!doc.is_object()) throw Rejected(std::string(kind) + " " + inQuotes(name) + " is not a JSON object");
    return doc;
}

// The root object's name: {"object": {"name": ...}} or a bare {"name": ...}; else the file stem.
std::string templateRootName(const std::string& path, const Json& doc) {
    const Json* node = &doc;
    if (auto it = doc.find("object"); it != doc.end() && it->is_object()) node = &*it;
    if (auto it = node->find("name"); it != node->end() && it->is_string()) return it->get<std::string>();
    return std::filesystem::path(path).stem().string();
}

}  // namespace

struct ContentBundle::Archive {
    zip_t* za = nullptr;
    std::map<std::string, zip_uint64_t> index;  // verified assets by entry name
    ~Archive() {
        if (za) zip_discard(za);
    }
};

ContentBundle::~ContentBundle() = default;

std::shared_ptr<ContentBundle> ContentBundle::openSync(const std::filesystem::path& path, const Progress& progress) {
    auto fail = [&](const std::string& reason) {
        logError("Cannot open bundle " + path.string() + ": " + reason);
        return nullptr;
    };
    try {
        std::error_code ec;
        auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status)) return fail("no such file");
        if (!std::filesystem::is_regular_file(status)) return fail("not a regular file");
        if (std::filesystem::file_size(path, ec) == 0) return fail("empty file");
        // Taken before the archive is read, so a change made while it is read is seen later.
        const auto checkBegan = std::chrono::system_clock::now();
        const auto identity = bundle::identityOf(path);

        auto archive = std::make_unique<Archive>();
        int zerr = 0;
        archive->za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
        if (!archive->za) {
            zip_error_t error;
            zip_error_init_with_code(&error, zerr);
            std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            // libzip refuses an archive with two entries of one name before we get to see them.
            if (zerr == ZIP_ER_EXISTS) return fail("duplicate entry names (" + text + ")");
            return fail("not a readable zip archive (" + text + ")");
        }
        zip_t* za = archive->za;

        // Entry names first: everything later looks entries up by these names.
        zip_int64_t count = zip_get_num_entries(za, 0);
        if (count < 0 || count > kMaxEntries)
            throw Rejected("too many entries (" + std::to_string(count) + ", at most " + std::to_string(kMaxEntries) + ")");
        std::map<std::string, zip_uint64_t> entries;
        std::set<std::string> folders;
        for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
            const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
            if (!raw) throw Rejected("entry " + std::to_string(i) + " has no name");
            std::string name = raw;
            bool folder = !name.empty() && name.back() == '/';
            std::string checked = folder ? name.substr(0, name.size() - 1) : name;
            std::string why;
            if (!bundle::isSafeEntryName(checked, &why)) throw Rejected("entry name " + inQuotes(name) + " refused: " + why);
            if (folder) {
                zip_stat_t st;
                if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size != 0)
                    throw Rejected("folder entry " + inQuotes(name) + " has content");
                if (!folders.insert(name).second) throw Rejected("duplicate entry " + inQuotes(name));
                continue;
            }
            if (!entries.emplace(name, i).second) throw Rejected("duplicate entry " + inQuotes(name));
        }

        auto manifestEntry = entries.find(kManifestName);
        if (manifestEntry == entries.end()) throw Rejected("no manifest.json");
        // One read buffer for every entry, grown to what the largest one needs, up to a chunk:
        // most bundles hold small documents, and a chunk for each open costs more than reading them.
        zip_stat_t manifestStat;
        const bool manifestSized = zip_stat_index(za, manifestEntry->second, 0, &manifestStat) == 0 &&
                                   (manifestStat.valid & ZIP_STAT_SIZE);
        std::vector<char> buffer(manifestSized ? std::min<uint64_t>(kChunk, manifestStat.size + 1) : kChunk);
        std::string manifestText;
        streamEntry(za, manifestEntry->second, kManifestName, kMaxManifestBytes, buffer, &manifestText, {});
        std::string why;
        auto manifestJson = json_text::parse(manifestText, &why);
        if (!manifestJson) throw Rejected("manifest.json is not valid JSON: " + why);
        std::string error;
        auto manifest = BundleManifest::fromJson(*manifestJson, &error);
        if (!manifest) throw Rejected(error);
        if (BundleManifest::contentHash(manifest->assets) != manifest->hash)
            throw Rejected("manifest hash " + manifest->hash + " does not match its list of assets");

        // A file verified in full before, and unchanged since, skips hashing its assets again;
        // its templates and scenes are read (and so checked) all the same.
        const bool vouchedFor = identity && bundle::verifiedRecordHolds(path, *identity, manifest->hash);

        // Every entry must be listed, so nothing in the bundle goes unverified.
        for (const auto& [name, index] : entries)
            if (name != kManifestName && !manifest->findAsset(name))
                throw Rejected("entry " + inQuotes(name) + " is not listed in the manifest");
        uint64_t total = 0;
        std::vector<std::pair<zip_uint64_t, const BundleAsset*>> order;
        for (const auto& asset : manifest->assets) {
            auto it = entries.find(asset.path);
            if (it == entries.end()) throw Rejected("asset " + inQuotes(asset.path) + " listed in the manifest is missing");
            zip_stat_t st;
            if (zip_stat_index(za, it->second, 0, &st) != 0) throw Rejected("entry " + inQuotes(asset.path) + " cannot be read");
            if ((st.valid & ZIP_STAT_SIZE) && st.size != asset.size)
                throw Rejected("entry " + inQuotes(asset.path) + " is " + std::to_string(st.size) +
                               " bytes in the archive, the manifest says " + std::to_string(asset.size));
            if (asset.size > kMaxBundleBytes - total)
                throw Rejected("assets add up to more than " + std::to_string(kMaxBundleBytes) + " bytes");
            total += asset.size;
            order.emplace_back(it->second, &asset);
            archive->index.emplace(asset.path, it->second);
        }
        // Archive order reads the file front to back.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        uint64_t largest = 0;
        for (const auto& [index, asset] : order) largest = std::max(largest, asset->size);
        if (buffer.size() < std::min<uint64_t>(kChunk, largest + 1)) buffer.resize(std::min<uint64_t>(kChunk, largest + 1));

        std::set<std::string> documents(manifest->templates.begin(), manifest->templates.end());
        documents.insert(manifest->scenes.begin(), manifest->scenes.end());
        // Each document is checked and dropped at once; only a template's root name is kept.
        std::map<std::string, std::string> rootNames;
        uint64_t done = 0;
        auto onBytes = [&](uint64_t n) {
            done += n;
            return !progress || progress(done, total);
        };
        if (progress && !progress(0, total)) throw Abandoned{};
        for (const auto& [index, asset] : order) {
            bool document = documents.count(asset->path) > 0;
            if (document && asset->size > kMaxDocumentBytes)
                throw Rejected("document " + inQuotes(asset->path) + " is larger than " + std::to_string(kMaxDocumentBytes) +
                               " bytes");
            std::string text;
            if (!document && vouchedFor) {
                if (!onBytes(asset->size)) throw Abandoned{};
                continue;
            }
            if (!document && !asset->blocks.empty()) {
                const uint64_t read = streamBlockedEntry(za, index, *asset, onBytes);
                if (read != asset->size)
                    throw Rejected("entry " + inQuotes(asset->path) + " holds " + std::to_string(read) + " bytes, the manifest says " +
                                   std::to_string(asset->size));
                continue;
            }
            checkAsset(*asset, streamEntry(za, index, asset->path, asset->size, buffer, document ? &text : nullptr, onBytes));
            if (document) {
                bool isTemplate = std::find(manifest->templates.begin(), manifest->templates.end(), asset->path) !=
                                  manifest->templates.end();
                const Json doc = parseDocument(asset->path, text, isTemplate ? "template" : "scene");
                if (isTemplate) rootNames.emplace(asset->path, templateRootName(asset->path, doc));
            }
        }

        std::shared_ptr<ContentBundle> bundle(new ContentBundle());
        bundle->path_ = path;
        for (const auto& t : manifest->templates) bundle->templateNames_.emplace_back(rootNames.at(t), t);
        bundle->manifest_ = std::move(*manifest);
        bundle->archive_ = std::move(archive);
        if (!vouchedFor && identity) bundle::writeVerifiedRecord(path, *identity, bundle->manifest_.hash, checkBegan);
        return bundle;
    } catch (const Rejected& r) {
        // A record beside a file that fails its checks is stale.
        bundle::dropVerifiedRecord(path);
        return fail(r.what());
    } catch (const Abandoned&) {
        log("Opening bundle " + path.string() + " abandoned");
        return nullptr;
    } catch (const std::exception& e) {
        return fail(std::string("unexpected failure: ") + e.what());
    }
}

std::vector<std::string> ContentBundle::templateNames() const {
    std::vector<std::string> names;
    for (const auto& [name, path] : templateNames_) names.push_back(name);
    return names;
}

std::optional<std::string> ContentBundle::templatePath(const std::string& name) const {
    for (const auto& [n, path] : templateNames_)
        if (n == name) return path;
    return std::nullopt;
}

bool ContentBundle::contains(const std::string& path) const { return manifest_.findAsset(path) != nullptr; }

std::optional<std::string> ContentBundle::readEntry(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto fail = [&](const std::string& reason) {
        logError("Cannot read " + inQuotes(path) + " from bundle " + path_.string() + ": " + reason);
        return std::nullopt;
    };
    const BundleAsset* asset = manifest_.findAsset(path);
    if (!asset) return fail("not in the bundle");
    if (!archive_) return fail("the bundle is unloaded");
    try {
        std::string text;
        std::vector<char> buffer(std::min<uint64_t>(kChunk, asset->size + 1));
        text.reserve(asset->size);
        // The file may have changed since it was opened: check it again.
        checkAsset(*asset, streamEntry(archive_->za, archive_->index.at(path), path, asset->size, buffer, &text, {}));
        return text;
    } catch (const Rejected& r) {
        return fail(r.what());
    } catch (const std::exception& e) {
        return fail(std::string("unexpected failure: ") + e.what());
    }
}

void ContentBundle::unload() {
    std::lock_guard lock(mutex_);
    archive_.reset();
}

bool ContentBundle::isUnloaded() const {
    std::lock_guard lock(mutex_);
    return archive_ == nullptr;
}

}  // namespace zk
