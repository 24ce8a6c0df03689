#pragma once
// The record of a bundle file verified in full, kept beside it as ".NAME.verified", so that
// later opens need not hash every byte again. It holds what identifies the file as it was
// (size, modification time, inode, device), the manifest hash it was verified against and
// one digest over a few small samples spread across the file. Any difference, or a sample
// that reads differently, sends the next open back to the full check.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zk::bundle {

struct FileIdentity {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    bool operator==(const FileIdentity&) const = default;
};

constexpr std::size_t kSampleBytes = 4096;
constexpr std::size_t kSampleCount = 16;

std::optional<FileIdentity> identityOf(const std::filesystem::path& file);
std::filesystem::path recordPathFor(const std::filesystem::path& bundle);
// Where the samples start: evenly spread from the first byte to the last sample's end.
std::vector<uint64_t> sampleOffsets(uint64_t size);

// Writes the record of a file that was just verified in full, as `id` (taken when the check
// began) saw it. Skipped (false) when the file had changed so shortly before the check
// began that a later change could keep its time stamp, or when the folder cannot be
// written; neither is an error.
bool writeVerifiedRecord(const std::filesystem::path& bundle, const FileIdentity& id, const std::string& manifestHash,
                         std::chrono::system_clock::time_point checkBegan);
// True when the record beside the file vouches for it as `id` sees it now.
bool verifiedRecordHolds(const std::filesystem::path& bundle, const FileIdentity& id, const std::string& manifestHash);
// Removes a record that no longer holds, so a stale one is not read at every open.
void dropVerifiedRecord(const std::filesystem::path& bundle);

}  // namespace zk::bundle
