// The preference store under kill -9: a process that saves over and over is killed at
// random moments; every time the store opens again with the values of one whole save,
// no save that had finished is lost, and the temporary files the kills leave behind are
// recognised as stale and removed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/prefs.h"
#include "test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// One value per save that tells which save wrote it and whether it is whole.
std::string recordFor(int counter) {
    return std::to_string(counter) + ":" + std::string(3000 + counter % 977, static_cast<char>('a' + counter % 26));
}

int counterOf(const std::string& record) { return record.empty() ? 0 : std::stoi(record.substr(0, record.find(':'))); }

[[noreturn]] void saveForever(const fs::path& folder) {
    auto store = PrefStore::open(folder);
    if (!store) ::_exit(3);
    // Each change is written to disk before the call returns.
    for (int i = counterOf(store->GetString("record")) + 1;; ++i) store->SetString("record", recordFor(i));
}

std::size_t temporaryFilesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += files::temporaryFileOwner(entry.path().filename().string()) > 0;
    return n;
}

TEST(PrefStoreKill, FiftyKillsLoseNoFinishedSaveAndLeaveNoTornStore) {
    test::TempDir dir;
    { ASSERT_TRUE(PrefStore::open(dir.path())); }
    std::mt19937 random(20261225);
    int last = 0;
    std::size_t leftBehind = 0;
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) saveForever(dir.path());
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself, status " << status;

        auto store = PrefStore::open(dir.path());
        ASSERT_TRUE(store) << "the store does not open after a kill";
        const std::string record = store->GetString("record");
        const int counter = counterOf(record);
        EXPECT_GE(counter, last) << "a finished save was lost";
        if (counter > 0) {
            EXPECT_EQ(record, recordFor(counter)) << "a torn value";
        }
        last = counter;
        leftBehind += temporaryFilesIn(dir.path());
        files::removeStaleTemporaries(dir.path());
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0u);
    }
    EXPECT_GT(last, 0) << "no save finished in any run";
    RecordProperty("saves", last);
    RecordProperty("temporaryFilesLeftByKills", static_cast<int>(leftBehind));
}

}  // namespace
}  // namespace zk
