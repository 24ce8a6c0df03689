/*
 * Follows a zip archive while it is being received and decides whether it earns a verified record.
 * The caller's thread gathers bytes into pieces and queues them; a second thread feeds them to a
 * state machine that collects headers, inflates entry data and compares digests. A mismatch is
 * thrown as NotFollowed and kept as text, after which later pieces are dropped unread. The order
 * is bytes, completion, arrival: completion joins the thread before it looks at the stream's
 * state, then stamps the file and notes its identity, which arrival compares again at the final
 * path before writing the record.
 */
#include "platform/bundle/arrival_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/bundle.h"
#include "platform/bundle/sha256.h"
#include "platform/json_text.h"

namespace zk::bundle {

namespace {

// Signatures as le32 reads them; the first lies in the file as the bytes 50 4b 03 04.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// These lengths include the four signature bytes, because the record keeps them while its header
// is gathered.
constexpr std::size_t kLocalFixed = 30;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEndFixed = 22;
constexpr uint64_t kMaxManifestBytes = 4ull << 20;
// Room for the output of one inflate call, not a limit on an entry; entryData empties the buffer
// as often as needed.
constexpr std::size_t kInflateChunk = 256 << 10;
constexpr const char* kManifestName = "manifest.json";

// The bytes pass through unsigned char because a plain char from 0x80 up may be negative and would
// smear ones over the high byte. Bytes 34 12 give 0x1234. The caller makes sure that both bytes
// exist.
uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }

// Why the stream is not followed further; caught at the edge of every call.
struct NotFollowed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a local header stated, kept until the central directory has been compared with it.
struct LocalEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    bool referenced = false;
};

}  // namespace

// The archive as it streams past: which record is being gathered, and the entry whose data
// is flowing through the hashes.
struct ArrivalCheck::Stream {
    // A header is gathered in steps: the signature picks the kind, the fixed part tells how long
    // the variable part is, and all of it stays in one record. EntryData bypasses the record.
    enum class Part { Signature, LocalFixed, LocalVariable, EntryData, CentralFixed, CentralVariable, EndFixed, EndComment, Done };
    Part part = Part::Signature;
    std::string record;    // the bytes of the header being gathered
    // Counted from the start of the record, not from what is already held: going from 4 to 30 asks
    // for 26 more bytes.
    std::size_t need = 4;  // how many it takes
    uint64_t offset = 0;   // bytes of the file consumed so far
    uint64_t recordStart = 0;

    // Map nodes do not move on insertion, so the pointer to the current entry stays good.
    std::map<uint64_t, LocalEntry> locals;  // by the offset of their local header
    std::set<std::string> names;
    std::optional<BundleManifest> manifest;
    std::set<std::string> assetsSeen;
    // Set by the first central record; from then on a local header is refused.
    std::optional<uint64_t> centralStart;
    std::size_t centralCount = 0;

    // The entry whose data flows now.
    LocalEntry* entry = nullptr;
    const BundleAsset* asset = nullptr;  // null for the manifest and folder entries
    uint64_t dataLeft = 0;
    uint64_t produced = 0;
    bool inflating = false;
    bool inflateEnded = false;
    z_stream z{};
    std::vector<unsigned char> inflated;
    bool checkCrc = false;
    uLong crc = 0;
    std::optional<Sha256> whole;
    std::optional<Sha256> block;
    std::size_t blockIndex = 0;
    uint64_t blockFill = 0;
    std::string manifestText;

    // The stream can be dropped in the middle of an entry, after a mismatch or a broken-off
    // download, and zlib's memory must still be released.
    ~Stream() {
        if (inflating) inflateEnd(&z);
    }

    // Pieces may cut the archive anywhere. If three bytes of a signature end one piece, they wait
    // in the record and the next call takes the fourth.
    void consume(const char* data, std::size_t size) {
        while (size > 0) {
            if (part == Part::Done) throw NotFollowed("bytes after the end of the archive's directory");
            if (part == Part::EntryData) {
                // Stops at the entry's end, since the rest of the piece belongs to the next
                // record.
                const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(size, dataLeft));
                entryData(reinterpret_cast<const unsigned char*>(data), take);
                data += take;
                size -= take;
                offset += take;
                dataLeft -= take;
                // Also reached with nothing taken, when an entry without data has more bytes
                // behind it in the same piece.
                if (dataLeft == 0) endEntry();
                continue;
            }
            if (record.empty()) recordStart = offset;
            const std::size_t take = std::min(size, need - record.size());
            record.append(data, take);
            data += take;
            size -= take;
            offset += take;
            if (record.size() == need) recordComplete();
        }
        // An entry without data ends as soon as its header does.
        if (part == Part::EntryData && dataLeft == 0) endEntry();
    }

    void nextRecord() {
        record.clear();
        need = 4;
        part = Part::Signature;
    }

    void recordComplete() {
        switch (part) {
            case Part::Signature: {
                const uint32_t signature = le32(record, 0);
                if (signature == kLocalSignature) {
                    if (centralStart) throw NotFollowed("an entry after the central directory");
                    part = Part::LocalFixed;
                    need = kLocalFixed;
                } else if (signature == kCentralSignature) {
                    if (!centralStart) centralStart = recordStart;
                    part = Part::CentralFixed;
                    need = kCentralFixed;
                } else if (signature == kEndSignature) {
                    if (!centralStart) throw NotFollowed("no central directory");
                    part = Part::EndFixed;
                    need = kEndFixed;
                } else {
                    throw NotFollowed("a record this check does not follow (ZIP64 or unknown)");
                }
                return;
            }
            case Part::LocalFixed:
                part = Part::LocalVariable;
                // Name and extra field lengths: a name of 10 bytes and no extra field make 40, so
                // 10 more are gathered.
                need = kLocalFixed + le16(record, 26) + le16(record, 28);
                // With nothing variable to wait for, the next step runs now instead of at the next
                // byte.
                if (need == record.size()) recordComplete();
                return;
            case Part::LocalVariable: startEntry(); return;
            case Part::CentralFixed:
                part = Part::CentralVariable;
                need = kCentralFixed + le16(record, 28) + le16(record, 30) + le16(record, 32);
                if (need == record.size()) recordComplete();
                return;
            case Part::CentralVariable: centralEntry(); return;
            case Part::EndFixed:
                endRecord();
                part = Part::EndComment;
                need = kEndFixed + le16(record, 20);
                // Without a comment no further byte comes to move the state on, and onComplete
                // accepts only Done.
                if (need == record.size()) part = Part::Done;
                return;
            case Part::EndComment: part = Part::Done; return;
            case Part::EntryData:
            case Part::Done: return;
        }
    }

    void startEntry() {
        const uint16_t flags = le16(record, 6);
        if (flags & 1) throw NotFollowed("an encrypted entry");
        // With a descriptor the sizes and CRC follow the data, so the header could not tell where
        // the data ends.
        if (flags & 8) throw NotFollowed("an entry with a data descriptor");
        LocalEntry e;
        e.method = le16(record, 8);
        e.crc = le32(record, 14);
        e.compressedSize = le32(record, 18);
        e.size = le32(record, 22);
        e.name = record.substr(kLocalFixed, le16(record, 26));
        // All ones mean that the real size stands in a ZIP64 extra field, which is not read here.
        if (e.compressedSize == 0xffffffffu || e.size == 0xffffffffu) throw NotFollowed("a ZIP64 entry");
        if (e.method != 0 && e.method != 8) throw NotFollowed("entry \"" + e.name + "\" uses another compression method");
        if (!names.insert(e.name).second) throw NotFollowed("entry \"" + e.name + "\" appears twice");
        if (e.method == 0 && e.compressedSize != e.size) throw NotFollowed("a stored entry whose sizes differ");

        // Must be asked before the entry is added below.
        const bool first = locals.empty();
        entry = &locals.emplace(recordStart, std::move(e)).first->second;
        asset = nullptr;
        produced = 0;
        blockIndex = 0;
        blockFill = 0;
        whole.reset();
        block.reset();
        checkCrc = true;
        if (first) {
            if (entry->name != kManifestName) throw NotFollowed("the first entry is not manifest.json");
            // Bounds the text that is held in memory until it can be parsed.
            if (entry->size > kMaxManifestBytes) throw NotFollowed("manifest.json is too large");
        } else if (entry->name.empty() || entry->name.back() != '/') {
            if (!manifest) throw NotFollowed("no manifest before the assets");
            asset = manifest->findAsset(entry->name);
            if (!asset) throw NotFollowed("entry \"" + entry->name + "\" is not listed in the manifest");
            if (asset->size != entry->size) throw NotFollowed("entry \"" + entry->name + "\" differs in size from the manifest");
            assetsSeen.insert(entry->name);
            // One hasher is chosen per asset: the whole content when no blocks are listed,
            // otherwise one block at a time.
            if (asset->blocks.empty()) {
                whole.emplace();
            } else {
                // The count rounds up: 8 MiB and one byte make 9 blocks.
                if (asset->blocks.size() != BundleAsset::blockCount(asset->size))
                    throw NotFollowed("entry \"" + entry->name + "\" has the wrong number of blocks");
                block.emplace();
                // The open reads a stored asset with blocks by ranges, and its blocks check every byte.
                checkCrc = entry->method != 0;
            }
        } else if (entry->size != 0) {
            throw NotFollowed("folder entry \"" + entry->name + "\" has content");
        }
        crc = crc32(0L, Z_NULL, 0);
        if (entry->method == 8) {
            z = z_stream{};
            // Negative window bits select raw deflate, as zip entries carry no zlib header.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw NotFollowed("inflate did not start");
            inflating = true;
            inflateEnded = false;
            inflated.resize(kInflateChunk);
        }
        dataLeft = entry->compressedSize;
        part = Part::EntryData;
    }

    void entryData(const unsigned char* data, std::size_t size) {
        if (entry->method == 0) {
            uncompressed(data, size);
            return;
        }
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(size);
        // Input used up does not mean output finished: 600 KiB from one small input leave as 256,
        // 256 and 88 KiB. The loop therefore goes on until a call yields nothing or the stream
        // ends.
        while (z.avail_in > 0 || !inflateEnded) {
            if (inflateEnded) throw NotFollowed("entry \"" + entry->name + "\" has bytes after its compressed data");
            z.next_out = inflated.data();
            z.avail_out = static_cast<uInt>(inflated.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible; whether that is normal is
            // settled below by the input left.
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw NotFollowed("entry \"" + entry->name + "\" does not inflate");
            const std::size_t out = inflated.size() - z.avail_out;
            if (out > 0) uncompressed(inflated.data(), out);
            if (r == Z_STREAM_END) inflateEnded = true;
            if (out == 0 && r != Z_STREAM_END) {
                if (z.avail_in > 0) throw NotFollowed("entry \"" + entry->name + "\" does not inflate");
                break;  // wants more input
            }
        }
    }

    void uncompressed(const unsigned char* data, std::size_t size) {
        produced += size;
        // Tested before hashing, so an entry that expands too far is dropped at the first excess
        // chunk.
        if (produced > entry->size) throw NotFollowed("entry \"" + entry->name + "\" inflates beyond its stated size");
        if (checkCrc) crc = crc32(crc, data, static_cast<uInt>(size));
        if (!asset) {
            // Only the first entry's text is kept; folder entries also come without an asset.
            if (!manifest && locals.size() == 1) manifestText.append(reinterpret_cast<const char*>(data), size);
            return;
        }
        if (whole) {
            whole->update(data, size);
            return;
        }
        while (size > 0) {
            // Cuts at block borders: with 1,000,000 bytes in the block, 100,000 more split into
            // 48,576 that complete it and 51,424 for the next.
            const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(size, kAssetBlockBytes - blockFill));
            block->update(data, take);
            data += take;
            size -= take;
            blockFill += take;
            if (blockFill == kAssetBlockBytes) endBlock();
        }
    }

    void endBlock() {
        if (blockIndex >= asset->blocks.size() || block->finishHex() != asset->blocks[blockIndex])
            throw NotFollowed("entry \"" + entry->name + "\" block " + std::to_string(blockIndex) + " does not match its digest");
        ++blockIndex;
        blockFill = 0;
        // A finished hasher is spent, so the next block gets a new one.
        block.emplace();
    }

    void endEntry() {
        if (inflating) {
            if (!inflateEnded) throw NotFollowed("entry \"" + entry->name + "\" ends before its compressed data does");
            inflateEnd(&z);
            inflating = false;
        }
        if (produced != entry->size) throw NotFollowed("entry \"" + entry->name + "\" holds another number of bytes than stated");
        if (checkCrc && crc != entry->crc) throw NotFollowed("entry \"" + entry->name + "\" fails its CRC-32");
        if (asset && whole && whole->finishHex() != asset->sha256)
            throw NotFollowed("entry \"" + entry->name + "\" does not match its SHA-256 digest");
        if (asset && block) {
            // Full blocks were ended as they filled; this ends a short last one. A size that is an
            // exact multiple leaves nothing here.
            if (blockFill > 0) endBlock();
            if (blockIndex != asset->blocks.size()) throw NotFollowed("entry \"" + entry->name + "\" has too few blocks");
        }
        // Parsed only after its size and CRC held, and before any asset needs it.
        if (!asset && locals.size() == 1 && entry->name == kManifestName) readManifest();
        entry = nullptr;
        nextRecord();
    }

    void readManifest() {
        std::string why;
        auto json = json_text::parse(manifestText, &why);
        if (!json) throw NotFollowed("manifest.json is not valid JSON");
        manifest = BundleManifest::fromJson(*json, &why);
        if (!manifest) throw NotFollowed("manifest.json is refused: " + why);
        // Ties the hash that goes into the record to the listed paths and digests.
        if (BundleManifest::contentHash(manifest->assets) != manifest->hash) throw NotFollowed("the manifest hash does not match");
        manifestText.clear();
        manifestText.shrink_to_fit();
    }

    void centralEntry() {
        if (le16(record, 8) & 1) throw NotFollowed("an encrypted entry");
        const uint64_t localOffset = le32(record, 42);
        if (localOffset == 0xffffffffu || le32(record, 20) == 0xffffffffu || le32(record, 24) == 0xffffffffu)
            throw NotFollowed("a ZIP64 entry");
        if (le16(record, 34) != 0) throw NotFollowed("a split archive");
        auto it = locals.find(localOffset);
        if (it == locals.end()) throw NotFollowed("the central directory points where no entry began");
        LocalEntry& e = it->second;
        const std::string name = record.substr(kCentralFixed, le16(record, 28));
        // The referenced mark refuses a second directory record for the same entry.
        if (e.referenced || name != e.name || le16(record, 10) != e.method || le32(record, 16) != e.crc ||
            le32(record, 20) != e.compressedSize || le32(record, 24) != e.size)
            throw NotFollowed("the central directory and entry \"" + e.name + "\" disagree");
        e.referenced = true;
        ++centralCount;
        nextRecord();
    }

    void endRecord() {
        const uint16_t entries = le16(record, 10);
        if (le16(record, 4) != 0 || le16(record, 6) != 0 || le16(record, 8) != entries) throw NotFollowed("a split archive");
        if (entries == 0xffff || le32(record, 16) == 0xffffffffu) throw NotFollowed("a ZIP64 archive");
        // Each directory record marked a different entry, so equal counts mean that none was left
        // out.
        if (entries != centralCount || entries != locals.size()) throw NotFollowed("the directory does not list every entry");
        // recordStart is now the end record's own offset: a directory from 5000 to 5200 must be
        // stated as offset 5000 and length 200.
        if (le32(record, 16) != *centralStart || le32(record, 12) != recordStart - *centralStart)
            throw NotFollowed("the end record does not describe the directory that was read");
        if (!manifest) throw NotFollowed("no manifest");
        // startEntry refused unlisted entries; this is the other direction, listed assets that
        // never came.
        for (const auto& a : manifest->assets)
            if (!assetsSeen.count(a.path)) throw NotFollowed("asset \"" + a.path + "\" is missing");
    }
};

namespace {
// Large pieces spare a lock and a wake-up for every small arrival.
constexpr std::size_t kPieceBytes = 1 << 20;
constexpr std::size_t kPiecesWaiting = 4;
}  // namespace

ArrivalCheck::ArrivalCheck() : stream_(std::make_unique<Stream>()) {}

// Joining here keeps the thread from outliving the stream and the queue it uses.
ArrivalCheck::~ArrivalCheck() { drain(); }

// The first reason is kept. Without an identity onArrived does nothing, so giving up is final.
void ArrivalCheck::giveUp(std::string why) {
    if (whyNot_.empty()) whyNot_ = std::move(why);
    identity_.reset();
}

void ArrivalCheck::onBytes(const char* data, std::size_t size) {
    if (!stream_ || ending_) return;
    gathering_.insert(gathering_.end(), data, data + size);
    if (gathering_.size() >= kPieceBytes) {
        hand(std::move(gathering_));
        gathering_ = {};
        // The extra 256 KiB hold the arrival that carries a piece past 1 MiB, without moving what
        // was gathered.
        gathering_.reserve(kPieceBytes + (256 << 10));
    }
}

void ArrivalCheck::hand(std::vector<char> piece) {
    if (!follower_.joinable()) follower_ = std::thread([this] { follow(); });
    std::unique_lock lock(mutex_);
    // Holds the caller back while four pieces wait, which bounds memory when hashing is slower
    // than receiving.
    room_.wait(lock, [this] { return pieces_.size() < kPiecesWaiting; });
    pieces_.push_back(std::move(piece));
    wake_.notify_one();
}

void ArrivalCheck::follow() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !pieces_.empty(); });
        // Empty after the wait means that the end was announced; pieces still queued at that
        // moment are followed first.
        if (pieces_.empty()) return;
        std::vector<char> piece = std::move(pieces_.front());
        pieces_.pop_front();
        room_.notify_one();
        // Pieces are still taken off after a failure, or hand() would wait for room forever.
        if (!streamFailure_.empty()) continue;  // the rest is only let through
        // Unlocked while hashing, so the caller can go on queueing; the stream itself is this
        // thread's alone until it is joined.
        lock.unlock();
        std::string failure;
        // An exception that left the thread's function would end the process.
        try {
            stream_->consume(piece.data(), piece.size());
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        if (!failure.empty()) streamFailure_ = std::move(failure);
    }
}

void ArrivalCheck::drain() {
    {
        // Set under the lock, so the thread cannot miss the wake-up between testing the condition
        // and going to sleep.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (follower_.joinable()) follower_.join();
}

void ArrivalCheck::onComplete(const std::filesystem::path& temporary) {
    if (!stream_ || ending_) return;
    // The tail is usually shorter than a full piece and has not been handed over yet.
    if (!gathering_.empty()) hand(std::move(gathering_));
    gathering_ = {};
    drain();
    if (!streamFailure_.empty()) {
        stream_.reset();
        return giveUp(streamFailure_);
    }
    if (stream_->part != Stream::Part::Done) {
        stream_.reset();
        return giveUp("the archive ends before its end record");
    }
    // The manifest is present, because endRecord demands one before the state can reach Done.
    manifestHash_ = stream_->manifest->hash;
    stream_.reset();
    // Stamped a second back, so that any later write gives the file a newer time (Linux
    // stamps from a coarse clock that may lag by a tick) and so no longer matches the record.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The access time is left alone; only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - 1, now.tv_nsec}};
    if (::utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0) return giveUp("the file's time cannot be set");
    // Read after the stamp, so that it describes the file with its new time.
    identity_ = identityOf(temporary);
    if (!identity_) giveUp("the file cannot be read back");
}

void ArrivalCheck::onArrived(const std::filesystem::path& target) {
    if (!identity_) return;
    // A target that yields no identity differs from the stored one too, and ends here as well.
    if (identityOf(target) != identity_) return giveUp("the file changed after it arrived");
    recorded_ = writeVerifiedRecord(target, *identity_, manifestHash_, std::chrono::system_clock::now());
    if (!recorded_) giveUp("the record could not be written");
}

}  // namespace zk::bundle
