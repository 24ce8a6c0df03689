#pragma once
// The PrefStore: the persistent key-value store of string and integer preferences, kept
// encrypted in one file of the persistent data folder and rewritten atomically on each change.
//
// Files in the store's folder:
//   prefs.key  32 random bytes, the installation's secret key; owner-only (0600).
//   prefs.dat  "ZKPREFS1", u32 entry count, then per entry: u32 length, 24-byte nonce,
//              crypto_secretbox_easy ciphertext of the record
//              (u8 type, u32 index, u32 count, u32 key length, key, value).
// The whole record, key name included, is sealed, so neither names nor values can be read
// from the file; the index and count inside each record make dropped, repeated or
// reordered entries fail to load. Integers are stored as 32-bit little-endian.
// A store that cannot be read (bad file, wrong key, altered bytes) is reported at error level
// and moved aside as prefs.dat.broken-<timestamp> before an empty store starts; it is never
// emptied silently. Keys and values never reach the log.
// Single-threaded: it belongs to the frame loop.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace zk {

class PrefStore {
public:
    static constexpr const char* kDataFileName = "prefs.dat";
    static constexpr const char* kKeyFileName = "prefs.key";

    // Opens (or starts) the store in folder, creating the folder and the key as needed.
    // nullptr, with an error line logged, when the folder or the key cannot be used.
    static std::unique_ptr<PrefStore> open(const std::filesystem::path& folder);

    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // Each change is written to disk before the call returns.
    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, int value);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // An absent key, or one holding the other type, reads as "" or 0.
    std::string GetString(const std::string& key) const;
    int GetInt(const std::string& key) const;
    bool HasKey(const std::string& key) const;

    // Writes the store again; false (and an error line) when it could not be written, in
    // which case the values stay in memory and the last file written stays as it was.
    bool Save();

    const std::filesystem::path& dataFile() const { return dataFile_; }

private:
    using Value = std::variant<std::string, int>;
    using Key = std::array<unsigned char, 32>;

    PrefStore(std::filesystem::path folder, const Key& key);
    bool load();
    void moveAside(const std::string& reason);
    std::string seal() const;

    std::filesystem::path folder_;
    std::filesystem::path dataFile_;
    Key key_{};
    std::map<std::string, Value> values_;
    bool saveBlocked_ = false;  // an unreadable file could not be moved aside: never overwrite it
};

}  // namespace zk
