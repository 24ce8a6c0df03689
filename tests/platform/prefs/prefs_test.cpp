/*
 * Runs the preference store on real files in temporary folders: values are set, the store is
 * closed, and a second one opened on the same folder must read them back from disk. Other tests
 * change the data or key file between the two openings and check what the second makes of it,
 * through its values, the files left in the folder and the captured log lines. Layout takes a
 * store file apart and puts it together again, so that entries can be rearranged while the framing
 * stays correct. A store is closed before its files are altered.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <sodium.h>

#include "platform/files.h"
#include "platform/prefs.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zk::PrefStore;
using zk::test::LogCapture;
using zk::test::readFile;
using zk::test::TempDir;
using zk::test::writeFile;

namespace {

// A null store is recorded as a failure but still returned, because gtest's ASSERT macros need a
// function returning void. A test that must stop at that point has to assert on the result itself.
std::unique_ptr<PrefStore> openStore(const fs::path& folder) {
    auto store = PrefStore::open(folder);
    EXPECT_NE(store, nullptr);
    return store;
}

// Masks off the set-id and sticky bits, so comparisons see just the read, write and execute bits.
fs::perms permissionsOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

std::vector<fs::path> brokenFiles(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& p : zk::files::list(folder)) {
        // rfind with position 0 can match only at the start of the name. The prefix is the full
        // name of the data or key file, which keeps the two kinds of moved files apart.
        if (p.filename().string().rfind(prefix + ".broken-", 0) == 0) found.push_back(p);
    }
    return found;
}

// The entries of a store file, split along its layout: header, then (length, sealed entry).
struct Layout {
    // The first 8 bytes, carried through unchanged and not interpreted.
    std::string magic;
    std::vector<std::string> entries;

    // Needs a complete store file: count and lengths are used as read, without range checks. Call
    // it before doing damage, not after.
    static Layout parse(const std::string& bytes) {
        Layout l;
        l.magic = bytes.substr(0, 8);
        // Reads four bytes, lowest first, by starting at the highest: 03 01 00 00 gives 0x0103 =
        // 259. The unsigned cast keeps bytes from 0x80 up from being sign-extended over the other
        // bits.
        auto u32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        std::uint32_t count = u32(8);
        // Entries start after 8 bytes of magic and 4 of count. An entry of length 40 at position
        // 12 puts the next one at 12 + 4 + 40 = 56.
        std::size_t pos = 12;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t length = u32(pos);
            l.entries.push_back(bytes.substr(pos + 4, length));
            pos += 4 + length;
        }
        return l;
    }

    // Inverse of parse(). The count and lengths are worked out afresh from the entries, so a file
    // with an entry dropped or repeated is still well framed and has to be refused for its
    // content.
    std::string bytes() const {
        std::string out = magic;
        auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        put(static_cast<std::uint32_t>(entries.size()));
        for (const auto& e : entries) {
            put(static_cast<std::uint32_t>(e.size()));
            out += e;
        }
        return out;
    }
};

// These names and values are repeated in the lists of secrets that the tests search for, so change
// both together. The swapping case uses entries 0 and 1, so the seeded file must hold at least
// two.
void seed(PrefStore& store) {
    store.SetString("VeskoSeries", "zv_human_anatomy");
    store.SetString("LockID", "17/11");
    store.SetInt("FirstRun", 1);
}

}  // namespace

TEST(PrefStore, ValuesSurviveReopening) {
    TempDir dir;
    // The explicit length keeps all four bytes; built from the literal alone, the string would end
    // at the zero after "a".
    const std::string binary("a\0b\xff", 4);
    {
        auto store = openStore(dir.path());
        store->SetString("VeskoSeries", "zv_human_anatomy");
        store->SetString("empty", "");
        store->SetString("binary", binary);
        store->SetString("unicode", "Grüße – 挨拶");
        store->SetInt("FirstRun", 1);
        store->SetInt("min", INT_MIN);
        store->SetInt("max", INT_MAX);
        store->SetInt("negative", -42);
        // A key holds one value of one type: the later SetInt replaces the string, so GetString
        // must give its default after reopening.
        store->SetString("retyped", "was a string");
        store->SetInt("retyped", 7);
    }
    auto store = openStore(dir.path());
    EXPECT_EQ(store->GetString("VeskoSeries"), "zv_human_anatomy");
    // GetString returns "" for an absent key too, so HasKey is what shows that the empty value was
    // stored.
    EXPECT_TRUE(store->HasKey("empty"));
    EXPECT_EQ(store->GetString("empty"), "");
    EXPECT_EQ(store->GetString("binary"), binary);
    EXPECT_EQ(store->GetString("unicode"), "Grüße – 挨拶");
    EXPECT_EQ(store->GetInt("FirstRun"), 1);
    EXPECT_EQ(store->GetInt("min"), INT_MIN);
    EXPECT_EQ(store->GetInt("max"), INT_MAX);
    EXPECT_EQ(store->GetInt("negative"), -42);
    EXPECT_EQ(store->GetInt("retyped"), 7);
    EXPECT_EQ(store->GetString("retyped"), "");
}

TEST(PrefStore, AbsentAndWrongTypedReadsGiveTheDefaults) {
    TempDir dir;
    auto store = openStore(dir.path());
    EXPECT_FALSE(store->HasKey("FirstRun"));
    EXPECT_EQ(store->GetString("FirstRun"), "");
    EXPECT_EQ(store->GetInt("FirstRun"), 0);
    store->SetString("LockID", "3/4");
    store->SetInt("FirstRun", 5);
    // A value of the other type is not converted: "3/4" read as an int gives 0, not 3.
    EXPECT_EQ(store->GetInt("LockID"), 0);
    EXPECT_EQ(store->GetString("FirstRun"), "");
    EXPECT_FALSE(fs::exists(dir / "nothing-else"));
}

TEST(PrefStore, DeletionsArePersisted) {
    TempDir dir;
    {
        auto store = openStore(dir.path());
        seed(*store);
        store->DeleteKey("LockID");
        // Deleting a key that does not exist must be harmless and leave the others in place.
        store->DeleteKey("never-there");
    }
    {
        auto store = openStore(dir.path());
        EXPECT_FALSE(store->HasKey("LockID"));
        EXPECT_EQ(store->GetString("VeskoSeries"), "zv_human_anatomy");
        store->DeleteAll();
    }
    auto store = openStore(dir.path());
    EXPECT_FALSE(store->HasKey("VeskoSeries"));
    EXPECT_FALSE(store->HasKey("FirstRun"));
}

TEST(PrefStore, NeitherNamesNorValuesAreInTheClearAndTheKeyIsOwnerOnly) {
    TempDir dir;
    // Set up before the store opens, so lines logged while the key and data files are first
    // created are searched too.
    LogCapture logs;
    {
        auto store = openStore(dir.path());
        seed(*store);
        // The name "7" is left out of the search below, since a single byte can turn up by chance
        // in sealed data; its value is searched for instead.
        store->SetString("7", "locked");
    }
    std::string all;
    for (const auto& p : zk::files::list(dir.path())) all += readFile(p);
    for (const char* secret : {"VeskoSeries", "zv_human_anatomy", "LockID", "17/11", "FirstRun", "locked"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        for (const auto& line : logs.texts()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_EQ(fs::file_size(dir / PrefStore::kKeyFileName), 32u);
    EXPECT_EQ(permissionsOf(dir / PrefStore::kKeyFileName), kOwnerOnly);
    EXPECT_EQ(permissionsOf(dir / PrefStore::kDataFileName), kOwnerOnly);
}

TEST(PrefStore, AKeyFileOpenToOthersIsMadeOwnerOnly) {
    TempDir dir;
    openStore(dir.path())->SetString("LockID", "1/2");
    // Mode 0744. Opening must narrow it and still use the same key, which is why the old value is
    // read back afterwards.
    fs::permissions(dir / PrefStore::kKeyFileName, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    LogCapture logs;
    auto store = openStore(dir.path());
    EXPECT_EQ(permissionsOf(dir / PrefStore::kKeyFileName), kOwnerOnly);
    EXPECT_EQ(store->GetString("LockID"), "1/2");
    EXPECT_TRUE(logs.contains("owner-only"));
}

TEST(PrefStore, AnInterruptedWriteLeavesTheStoreAsItWas) {
    TempDir dir;
    {
        auto store = openStore(dir.path());
        for (int i = 0; i < 20; ++i) store->SetInt("counter", i);
    }
    // Twenty saves have run by now, so a temporary file left by any of them would raise the count
    // above two.
    EXPECT_EQ(zk::files::list(dir.path()).size(), 2u) << "only the store and its key remain";
    // What a crash between writing and renaming leaves behind.
    writeFile(dir / ".prefs.dat.tmp-1234-5678", "half written");
    // Opening with the leftover present must neither read it nor log anything: the counter stays
    // at 19, the last value of the loop.
    LogCapture logs;
    auto store = openStore(dir.path());
    EXPECT_EQ(store->GetInt("counter"), 19);
    EXPECT_TRUE(logs.texts().empty());
}

TEST(PrefStore, AnUnreadableStoreIsMovedAsideReportedAndReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> damage;
        // True just for the shortened key. A missing key leaves nothing to move, and a foreign key
        // of the right length stays where it is.
        bool keyMovedAside = false;
    };
    auto dataFile = [](const fs::path& folder) { return folder / PrefStore::kDataFileName; };
    auto rewrite = [&](const fs::path& folder, const std::function<void(Layout&)>& change) {
        Layout l = Layout::parse(readFile(dataFile(folder)));
        change(l);
        writeFile(dataFile(folder), l.bytes());
    };
    // The cases go from broken framing to subtler damage. Cutting to 10 bytes ends inside the
    // count, which spans bytes 8 to 11. Dropped, swapped and repeated entries leave each remaining
    // entry's bytes intact, so the store has to notice a wrong number or order of entries, not
    // just altered ones.
    const Case cases[] = {
        {"truncated", [&](const fs::path& f) { fs::resize_file(dataFile(f), fs::file_size(dataFile(f)) - 5); }},
        {"cut to its header", [&](const fs::path& f) { fs::resize_file(dataFile(f), 10); }},
        {"garbage", [&](const fs::path& f) { writeFile(dataFile(f), "{\"VeskoSeries\": 1}"); }},
        {"empty file", [&](const fs::path& f) { writeFile(dataFile(f), ""); }},
        {"flipped byte",
         [&](const fs::path& f) {
             std::string bytes = readFile(dataFile(f));
             bytes[bytes.size() / 2] ^= 0x01;
             writeFile(dataFile(f), bytes);
         }},
        {"trailing bytes", [&](const fs::path& f) { writeFile(dataFile(f), readFile(dataFile(f)) + "x"); }},
        {"entry dropped", [&](const fs::path& f) { rewrite(f, [](Layout& l) { l.entries.pop_back(); }); }},
        {"entries swapped",
         [&](const fs::path& f) { rewrite(f, [](Layout& l) { std::swap(l.entries[0], l.entries[1]); }); }},
        {"entry repeated",
         [&](const fs::path& f) { rewrite(f, [](Layout& l) { l.entries.push_back(l.entries.back()); }); }},
        {"another installation's key",
         [&](const fs::path& f) {
             // Random bytes of the proper length, so the key file itself looks fine and the
             // failure shows up in reading the data.
             unsigned char other[32];
             randombytes_buf(other, sizeof other);
             writeFile(f / PrefStore::kKeyFileName, std::string(reinterpret_cast<char*>(other), sizeof other));
         }},
        {"key file missing", [&](const fs::path& f) { fs::remove(f / PrefStore::kKeyFileName); }},
        {"key file cut short", [&](const fs::path& f) { fs::resize_file(f / PrefStore::kKeyFileName, 16); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The temporary store closes at the end of this statement, before the damage is done.
        seed(*openStore(dir.path()));
        c.damage(dir.path());
        // Read before reopening, because opening moves the file to another name.
        const std::string damaged = readFile(dataFile(dir.path()));

        LogCapture logs;
        auto store = openStore(dir.path());
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->HasKey("VeskoSeries"));
        EXPECT_FALSE(store->HasKey("FirstRun"));

        auto aside = brokenFiles(dir.path(), PrefStore::kDataFileName);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), damaged) << "the unreadable store is kept as it was";
        EXPECT_EQ(brokenFiles(dir.path(), PrefStore::kKeyFileName).size(), c.keyMovedAside ? 1u : 0u);
        ASSERT_EQ(logs.count("cannot read"), 1u);
        // A single log line must name both the original path and the place the file was moved to,
        // so that a user can find the old data.
        bool namesTheFiles = false;
        for (const auto& line : logs.texts()) {
            if (line.find(dataFile(dir.path()).string()) != std::string::npos &&
                line.find(aside[0].string()) != std::string::npos)
                namesTheFiles = true;
            for (const char* secret : {"zv_human_anatomy", "17/11", "VeskoSeries", "LockID"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_TRUE(namesTheFiles);

        // The fresh store works and is itself readable again.
        store->SetString("VeskoSeries", "zv_galaxy");
        // Closes the store so that the next opening reads from disk; its silence shows that the
        // replacement file is sound.
        store.reset();
        LogCapture again;
        EXPECT_EQ(openStore(dir.path())->GetString("VeskoSeries"), "zv_galaxy");
        EXPECT_TRUE(again.texts().empty());
    }
}

TEST(PrefStore, ABrokenStoreMovedAsideTwiceKeepsBoth) {
    TempDir dir;
    for (int round = 0; round < 2; ++round) {
        writeFile(dir / PrefStore::kDataFileName, "garbage " + std::to_string(round));
        // The returned store is dropped at once, which leaves the folder free for the next round's
        // garbage.
        openStore(dir.path());
    }
    auto aside = brokenFiles(dir.path(), PrefStore::kDataFileName);
    ASSERT_EQ(aside.size(), 2u);
    // Compared as a set because the order in which the folder lists the two files does not matter.
    std::set<std::string> contents = {readFile(aside[0]), readFile(aside[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"garbage 0", "garbage 1"}));
}

TEST(PrefStore, AFolderThatCannotBeCreatedIsReported) {
    TempDir dir;
    // A regular file in the parent's place makes creating the folder fail whatever rights the user
    // running the test has.
    writeFile(dir / "file", "in the way");
    LogCapture logs;
    EXPECT_EQ(PrefStore::open(dir / "file" / "prefs"), nullptr);
    EXPECT_EQ(logs.count("PrefStore"), 1u);
}
