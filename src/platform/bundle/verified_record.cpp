/*
 * Writes, checks and removes the small JSON record that lets a later open skip the full hash of a
 * bundle. Writing and checking share identityJson and sampleDigest, so a change to the form of
 * either makes existing records stop matching. The identity given to writeVerifiedRecord must be
 * taken before the full check, as it is compared with the file's state afterwards.
 */
#include "platform/bundle/verified_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/bundle/sha256.h"

namespace zk::bundle {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

constexpr const char* kFormat = "zarvik-verified";
// verifiedRecordHolds wants an exact match, so a new number here makes existing records fail.
constexpr int kVersion = 1;
// Linux stamps file times from a clock that moves in ticks of up to 10 ms and may lag the
// real time by one: a file stamped at least this long before its check began gets a new
// stamp from any write made after the check began.
constexpr std::chrono::milliseconds kSettled{50};

// One SHA-256 over the sampled bytes, or none when the file cannot be read as far.
std::optional<std::string> sampleDigest(const fs::path& file, uint64_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Sha256 sha;
    std::vector<char> buffer(kSampleBytes);
    bool ok = true;
    for (uint64_t offset : sampleOffsets(size)) {
        // Only a small file can have a short last sample: 5000 bytes give samples of 4096 and 904.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kSampleBytes, size - offset));
        std::size_t got = 0;
        // pread may return less than asked, so it is repeated. End of file or an error leaves got
        // short, and then no digest is returned.
        while (got < want) {
            const ssize_t n = ::pread(fd, buffer.data() + got, want - got, static_cast<off_t>(offset + got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != want) {
            ok = false;
            break;
        }
        sha.update(buffer.data(), want);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return sha.finishHex();
}

Json identityJson(const FileIdentity& id) {
    return {{"size", id.size}, {"mtime_ns", id.mtimeNs}, {"inode", id.inode}, {"device", id.device}};
}

}  // namespace

std::optional<FileIdentity> identityOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.device = static_cast<uint64_t>(st.st_dev);
    return id;
}

fs::path recordPathFor(const fs::path& bundle) { return bundle.parent_path() / ("." + bundle.filename().string() + ".verified"); }

std::vector<uint64_t> sampleOffsets(uint64_t size) {
    std::vector<uint64_t> offsets;
    // Up to 16 * 4096 = 65536 bytes the samples lie end to end and cover the whole file; an empty
    // file has none.
    if (size <= kSampleBytes * kSampleCount) {
        for (uint64_t at = 0; at < size; at += kSampleBytes) offsets.push_back(at);
        return offsets;
    }
    const uint64_t lastStart = size - kSampleBytes;
    // Multiplying before dividing puts the last offset exactly on lastStart. For 100000 bytes
    // lastStart is 95904, so the offsets run 0, 6393 and so on up to 95904, whose sample ends at
    // byte 100000.
    for (std::size_t i = 0; i < kSampleCount; ++i) offsets.push_back(lastStart * i / (kSampleCount - 1));
    return offsets;
}

bool writeVerifiedRecord(const fs::path& bundle, const FileIdentity& id, const std::string& manifestHash,
                         std::chrono::system_clock::time_point checkBegan) {
    // With a check begun at 10.000 s, a file stamped 9.950 s may be recorded and one stamped 9.960
    // s may not. A stamp later than the start of the check is refused as well.
    if (std::chrono::nanoseconds(id.mtimeNs) > checkBegan.time_since_epoch() - kSettled) return false;
    const auto samples = sampleDigest(bundle, id.size);
    // The file must still be the one that was verified, read after the samples were taken.
    if (!samples || identityOf(bundle) != id) return false;
    Json record = {{"format", kFormat}, {"version", kVersion}, {"file", identityJson(id)},
                   {"manifest_hash", manifestHash}, {"samples", *samples}};
    const fs::path target = recordPathFor(bundle);
    // The temporary file lies in the same folder as the target, so a rename can put the finished
    // record in place in one step and a reader does not meet a half-written one.
    const fs::path temp = target.parent_path() / (target.filename().string() + ".partial");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << record.dump();
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

bool verifiedRecordHolds(const fs::path& bundle, const FileIdentity& id, const std::string& manifestHash) {
    std::ifstream in(recordPathFor(bundle), std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 4096) return false;
    // With exceptions turned off, text that is not JSON parses to a discarded value, for which
    // is_object() is false.
    const Json record = Json::parse(text, nullptr, false);
    if (!record.is_object() || record.value("format", "") != kFormat || record.value("version", 0) != kVersion) return false;
    if (record.value("file", Json()) != identityJson(id) || record.value("manifest_hash", "") != manifestHash) return false;
    const auto samples = sampleDigest(bundle, id.size);
    return samples && record.value("samples", "") == *samples;
}

void dropVerifiedRecord(const fs::path& bundle) {
    std::error_code ec;
    fs::remove(recordPathFor(bundle), ec);
}

}  // namespace zk::bundle
