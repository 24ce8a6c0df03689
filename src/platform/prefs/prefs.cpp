/*
 * Keeps preferences in a map in memory and mirrors them to one encrypted file, sealing each entry
 * separately. Opening settles the key first, then loads the data file or moves it aside when its
 * key is lost. Loading is all or nothing: the first entry that fails a check rejects the whole
 * file. Each setter changes the map and then rewrites the complete file, so the cost of a change
 * grows with the number of entries. Buffers that held the key or a decrypted record are wiped
 * after use.
 */
#include "platform/prefs.h"

#include <ctime>
#include <sodium.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace zk {
namespace {

constexpr std::string_view kMagic = "ZKPREFS1";
constexpr unsigned char kTypeString = 1;
constexpr unsigned char kTypeInt = 2;
// Type, index, count and key length, 13 bytes in all. load() reads them at offsets 0, 1, 5 and 9,
// so a change to the record must be made there and in seal() together.
constexpr std::size_t kRecordHeader = 1 + 4 + 4 + 4;
constexpr unsigned kOwnerOnly = 0600;

static_assert(crypto_secretbox_KEYBYTES == 32, "the key file holds 32 bytes");

// Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The caller must have checked that four bytes are available. Each byte is widened before
// shifting, because a high byte shifted by 24 as a plain int could run into the sign bit.
std::uint32_t getU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

// A free name "<file>.broken-<timestamp>[-n]" beside the file.
fs::path asideName(const fs::path& file) {
    const std::string base = file.string() + ".broken-" + timestamp();
    fs::path candidate = base;
    std::error_code ec;
    // symlink_status looks at the name itself, so a dangling link also counts as taken. The search
    // matters because a rename would replace an existing file; a second file in the same second
    // gets "-2".
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Moves a file aside; false when it is still in place afterwards.
bool moveFileAside(const fs::path& file, fs::path& target, std::string& error) {
    target = asideName(file);
    std::error_code ec;
    fs::rename(file, target, ec);
    if (ec) error = ec.message();
    return !ec;
}

// Broken and Absent both lead to a new key, but a broken file is first moved aside so that it is
// not overwritten.
enum class KeyState { Usable, Absent, Broken };

KeyState readKey(const fs::path& keyFile, std::array<unsigned char, 32>& key, std::string& problem) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link in place of the key is seen as such and
    // refused below as not a plain file.
    if (::lstat(keyFile.c_str(), &st) != 0) return KeyState::Absent;
    if (!S_ISREG(st.st_mode)) {
        problem = "it is not a plain file";
        return KeyState::Broken;
    }
    // The mask selects the group and other bits: 0644 leaves 044 and is tightened. If that fails,
    // an error is logged and the key is still used.
    if ((st.st_mode & 077) != 0) {
        if (::chmod(keyFile.c_str(), kOwnerOnly) == 0) {
            log("PrefStore: the key file " + keyFile.string() +
                " was open to other users; its permissions are now owner-only");
        } else {
            logError("PrefStore: the key file " + keyFile.string() +
                     " is open to other users and its permissions cannot be changed");
        }
    }
    std::string error;
    auto bytes = files::readAll(keyFile, &error);
    if (!bytes) {
        problem = error;
        return KeyState::Broken;
    }
    // The size must match before the copy below, which would otherwise run past the 32-byte array
    // or leave part of it unset.
    if (bytes->size() != key.size()) {
        problem = "it holds " + std::to_string(bytes->size()) + " bytes instead of " + std::to_string(key.size());
        sodium_memzero(bytes->data(), bytes->size());
        return KeyState::Broken;
    }
    std::copy(bytes->begin(), bytes->end(), key.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return KeyState::Usable;
}

}  // namespace

std::unique_ptr<PrefStore> PrefStore::open(const fs::path& folder) {
    // A repeated call returns 1, so only a negative result is a failure and several stores can be
    // opened in one process.
    if (sodium_init() < 0) {
        logError("PrefStore: the encryption library cannot be initialised");
        return nullptr;
    }
    std::string error;
    if (!files::createFolder(folder, &error)) {
        logError("PrefStore: " + error);
        return nullptr;
    }
    const fs::path keyFile = folder / kKeyFileName;
    const fs::path dataFile = folder / kDataFileName;

    Key key{};
    std::string problem;
    KeyState state = readKey(keyFile, key, problem);
    // Stays empty while the data file may still be readable. Entries sealed with a lost key cannot
    // be opened by a new one, so a reason here sends the file aside without trying to load it.
    std::string unreadableReason;
    if (state == KeyState::Broken) {
        fs::path target;
        std::string moveError;
        if (!moveFileAside(keyFile, target, moveError)) {
            logError("PrefStore: the key file " + keyFile.string() + " cannot be used (" + problem +
                     ") and cannot be moved aside: " + moveError);
            return nullptr;
        }
        logError("PrefStore: the key file " + keyFile.string() + " cannot be used (" + problem +
                 "); moved it to " + target.string() + " and made a new key");
        if (files::exists(dataFile)) unreadableReason = "its key file could not be used";
    } else if (state == KeyState::Absent && files::exists(dataFile)) {
        unreadableReason = "its key file is missing";
    }
    // The new key reaches the disk before a store exists. Otherwise preferences could be saved
    // under a key that the next run does not have.
    if (state != KeyState::Usable) {
        randombytes_buf(key.data(), key.size());
        std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
        if (!files::writeAtomic(keyFile, bytes, &error, kOwnerOnly)) {
            sodium_memzero(key.data(), key.size());
            logError("PrefStore: cannot create the key file: " + error);
            return nullptr;
        }
    }

    // The constructor is private, so std::make_unique could not call it. The store copies the key,
    // and the local copy is wiped right after.
    std::unique_ptr<PrefStore> store(new PrefStore(folder, key));
    sodium_memzero(key.data(), key.size());
    if (!unreadableReason.empty()) {
        store->moveAside(unreadableReason);
    } else {
        // The result can be ignored: on failure load() has already dealt with the file and logged
        // it, and the store is simply empty.
        store->load();
    }
    return store;
}

// dataFile_ is built from the member folder_, as the parameter has been moved from by then. This
// relies on folder_ being declared before dataFile_.
PrefStore::PrefStore(fs::path folder, const Key& key)
    : folder_(std::move(folder)), dataFile_(folder_ / kDataFileName), key_(key) {}

// Nothing is saved here, since each change was already written when it was made; only the key is
// wiped.
PrefStore::~PrefStore() { sodium_memzero(key_.data(), key_.size()); }

bool PrefStore::load() {
    values_.clear();
    // No file yet means a new store, not a failure.
    if (!files::exists(dataFile_)) return true;
    std::string error;
    auto content = files::readAll(dataFile_, &error);
    if (!content) {
        moveAside(error);
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(content->data());
    const std::size_t size = content->size();
    // The size is tested first so that neither the magic nor the count is read past the end; 12
    // bytes is the smallest file, an empty store.
    if (size < kMagic.size() + 4 || std::string_view(content->data(), kMagic.size()) != kMagic) {
        moveAside("it is not a preference file");
        return false;
    }
    const std::uint32_t count = getU32(bytes + kMagic.size());
    std::size_t pos = kMagic.size() + 4;
    // Entries collect here and replace values_ only after the last check, so a bad file never
    // leaves a partly filled store.
    std::map<std::string, Value> loaded;
    std::string plain;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never exceeds size, so the unsigned subtraction cannot wrap. The length test below
        // compares in the same way, as adding an untested length to pos could overflow on a narrow
        // size type.
        if (size - pos < 4) {
            moveAside("it is cut short");
            return false;
        }
        const std::uint32_t length = getU32(bytes + pos);
        pos += 4;
        // The smallest entry has a 24-byte nonce, a 16-byte authentication tag and the 13-byte
        // header, 53 in all. This keeps the subtractions and header reads below in range.
        if (length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kRecordHeader ||
            length > size - pos) {
            moveAside("entry " + std::to_string(i + 1) + " is cut short or malformed");
            return false;
        }
        const unsigned char* nonce = bytes + pos;
        const unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
        const std::size_t sealedLength = length - crypto_secretbox_NONCEBYTES;
        plain.assign(sealedLength - crypto_secretbox_MACBYTES, '\0');
        auto* out = reinterpret_cast<unsigned char*>(plain.data());
        // Opening also authenticates: a changed byte or a different key makes it fail instead of
        // yielding garbage.
        if (crypto_secretbox_open_easy(out, sealed, sealedLength, nonce, key_.data()) != 0) {
            moveAside("entry " + std::to_string(i + 1) + " does not open with this installation's key");
            return false;
        }
        pos += length;
        const unsigned char type = out[0];
        const std::uint32_t index = getU32(out + 1);
        const std::uint32_t total = getU32(out + 5);
        const std::uint32_t keyLength = getU32(out + 9);
        const std::size_t valueLength = plain.size() - kRecordHeader;
        // The position and the total are compared with the loop and the file header, so an entry
        // moved from place 2 to place 1 is refused although it decrypts. An integer needs exactly
        // four value bytes; a string may be empty.
        bool valid = index == i && total == count && keyLength <= valueLength &&
                     (type == kTypeString || (type == kTypeInt && valueLength - keyLength == 4));
        if (valid) {
            std::string key = plain.substr(kRecordHeader, keyLength);
            const unsigned char* value = out + kRecordHeader + keyLength;
            Value v = type == kTypeInt ? Value(static_cast<int>(static_cast<std::int32_t>(getU32(value))))
                                       : Value(std::string(reinterpret_cast<const char*>(value),
                                                           valueLength - keyLength));
            // A key name that occurs twice is not inserted again and makes the file invalid,
            // rather than one value silently winning.
            valid = loaded.emplace(std::move(key), std::move(v)).second;
        }
        // Wiped before the validity test, so the rejecting return leaves no decrypted record
        // behind either.
        sodium_memzero(plain.data(), plain.size());
        if (!valid) {
            moveAside("entry " + std::to_string(i + 1) + " is out of place or malformed");
            return false;
        }
    }
    // Also catches a header count changed to 0, which skips the loop and leaves all the entries
    // unread.
    if (pos != size) {
        moveAside("it has bytes after its last entry");
        return false;
    }
    values_ = std::move(loaded);
    return true;
}

// Leaves an empty store whichever way the move goes. If the file cannot be moved, saveBlocked_ is
// set and is not cleared again, so Save() refuses for the life of this object.
void PrefStore::moveAside(const std::string& reason) {
    values_.clear();
    fs::path target;
    std::string error;
    if (!moveFileAside(dataFile_, target, error)) {
        // Keep the unreadable file rather than write over it; the store then lives in memory.
        saveBlocked_ = true;
        logError("PrefStore: cannot read " + dataFile_.string() + " (" + reason +
                 ") and cannot move it aside (" + error +
                 "); the preferences of this run are not saved, the file is left as it is");
        return;
    }
    logError("PrefStore: cannot read " + dataFile_.string() + " (" + reason + "); moved it to " +
             target.string() + " and started an empty store");
}

// Builds the whole file image in memory. Indices follow the map's key order and start at 0,
// matching the loop in load().
std::string PrefStore::seal() const {
    std::string out(kMagic);
    const auto count = static_cast<std::uint32_t>(values_.size());
    putU32(out, count);
    std::string plain;
    std::string sealed;
    std::uint32_t index = 0;
    for (const auto& [key, value] : values_) {
        plain.clear();
        const bool isInt = std::holds_alternative<int>(value);
        plain.push_back(static_cast<char>(isInt ? kTypeInt : kTypeString));
        putU32(plain, index++);
        putU32(plain, count);
        putU32(plain, static_cast<std::uint32_t>(key.size()));
        plain += key;
        if (isInt) {
            // The cast keeps the bit pattern, so -1 is stored as ff ff ff ff and load() turns it
            // back through int32_t.
            putU32(plain, static_cast<std::uint32_t>(std::get<int>(value)));
        } else {
            plain += std::get<std::string>(value);
        }
        // Room for nonce, tag and ciphertext, in that order. An integer under a two-letter key has
        // a 19-byte record and takes 24 + 16 + 19 = 59 bytes.
        sealed.assign(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
        // Each record gets a new random nonce at every save, because using one nonce twice under
        // the same key would break the encryption.
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                              key_.data());
        sodium_memzero(plain.data(), plain.size());
        putU32(out, static_cast<std::uint32_t>(sealed.size()));
        out += sealed;
    }
    return out;
}

bool PrefStore::Save() {
    if (saveBlocked_) {
        logError("PrefStore: not saved, " + dataFile_.string() + " is unreadable and still in place");
        return false;
    }
    std::string error;
    if (!files::writeAtomic(dataFile_, seal(), &error, kOwnerOnly)) {
        logError("PrefStore: cannot save the preferences: " + error);
        return false;
    }
    return true;
}

void PrefStore::SetString(const std::string& key, const std::string& value) {
    // Replaces a value of either type. If the save fails the new value stays in memory, and the
    // next successful save writes it, since the whole map is sealed each time.
    values_[key] = value;
    Save();
}

void PrefStore::SetInt(const std::string& key, int value) {
    values_[key] = value;
    Save();
}

void PrefStore::DeleteKey(const std::string& key) {
    // Deleting an absent key changes nothing, so the file is not rewritten.
    if (values_.erase(key) > 0) Save();
}

void PrefStore::DeleteAll() {
    values_.clear();
    // Writes a valid file with no entries instead of removing it.
    Save();
}

std::string PrefStore::GetString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return "";
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return "";
}

// A stored 0, an absent key and a string all read as 0. HasKey() tells absence apart, but is true
// for either type.
int PrefStore::GetInt(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return 0;
    if (const int* i = std::get_if<int>(&it->second)) return *i;
    return 0;
}

bool PrefStore::HasKey(const std::string& key) const { return values_.count(key) > 0; }

}  // namespace zk
