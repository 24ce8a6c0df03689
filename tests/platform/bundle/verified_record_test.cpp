// The record of a verified bundle: written after the first full check of a settled file,
// trusted while the file is unchanged, and any change of size, time, inode or a sampled
// byte sends the open back to the full check.

#include <gtest/gtest.h>

#include <fstream>

#include "bundle_fixture.h"
#include "platform/bundle.h"
#include "platform/bundle/verified_record.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Older than any time-stamp tick, so its verification can be recorded.
const fs::file_time_type kSettledTime = fs::file_time_type::clock::now() - std::chrono::hours(1);

// Overwrites one byte in place (same file, same size) and puts the time stamp back.
void flipByteKeepingTime(const fs::path& file, std::size_t at, fs::file_time_type time) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    io.read(&c, 1);
    io.seekp(static_cast<std::streamoff>(at));
    c ^= 0x01;
    io.write(&c, 1);
    io.close();
    fs::last_write_time(file, time);
}

class VerifiedRecord : public ::testing::Test {
public:
    void SetUp() override {
        writeBundle(path, BundleSpec::demo());
        fs::last_write_time(path, kSettledTime);
        const std::string bytes = readFile(path);
        size = bytes.size();
        patternStart = bytes.find(std::string(1000, '\x5a'));
        ASSERT_NE(patternStart, std::string::npos);
        patternEnd = patternStart + 300000;
    }
    // A byte of the stored asset that the samples do (or do not) cover.
    std::size_t patternByte(bool sampled) const {
        for (std::size_t at = patternStart + 100; at < patternEnd; at += 97)
            if (inSample(at, size) == sampled) return at;
        ADD_FAILURE() << "no such byte";
        return patternStart;
    }

    TempDir dir;
    fs::path path = dir / "zv_demo";
    std::size_t size = 0, patternStart = 0, patternEnd = 0;
};

TEST_F(VerifiedRecord, TheFirstOpenRecordsItAndALaterOpenOfTheSameFileTrustsIt) {
    ASSERT_TRUE(ContentBundle::openSync(path));
    ASSERT_TRUE(fs::exists(bundle::recordPathFor(path)));
    EXPECT_EQ(bundle::recordPathFor(path).filename(), ".zv_demo.verified");

    // A change no sample sees, with size, time and inode kept, is taken on the record's word
    // at open; reading the asset still checks its digest.
    flipByteKeepingTime(path, patternByte(false), kSettledTime);
    auto bundle = ContentBundle::openSync(path);
    ASSERT_TRUE(bundle) << "the record was not used";
    LogCapture log;
    EXPECT_EQ(bundle->readEntry("assets/pattern.bin"), std::nullopt);
    EXPECT_TRUE(log.contains("\"assets/pattern.bin\""));
    EXPECT_EQ(bundle->readEntry("assets/readme.txt"), std::string(5000, 'z'));
}

// Each change makes the record fail, so the open checks every byte and finds the damage.
TEST_F(VerifiedRecord, AnyChangeOfTheFileSendsTheOpenBackToTheFullCheck) {
    struct Change {
        const char* label;
        std::function<void(VerifiedRecord&)> apply;
    };
    const std::vector<Change> changes = {
        {"a byte in a sample, time kept", [](VerifiedRecord& t) { flipByteKeepingTime(t.path, t.patternByte(true), kSettledTime); }},
        {"a byte elsewhere, newer time",
         [](VerifiedRecord& t) { flipByteKeepingTime(t.path, t.patternByte(false), kSettledTime + std::chrono::seconds(5)); }},
        {"a byte elsewhere, a new inode with the old time",
         [](VerifiedRecord& t) {
             const fs::path copy = t.dir / "copy";
             fs::copy_file(t.path, copy);
             flipByteKeepingTime(copy, t.patternByte(false), kSettledTime);
             fs::rename(copy, t.path);
         }},
        {"the record is for another manifest",
         [](VerifiedRecord& t) {
             std::string record = readFile(bundle::recordPathFor(t.path));
             const std::string hash = BundleSpec::demo().manifest().hash;
             record.replace(record.find(hash), 4, "0000");
             writeFile(bundle::recordPathFor(t.path), record);
             flipByteKeepingTime(t.path, t.patternByte(false), kSettledTime);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.label);
        writeBundle(path, BundleSpec::demo());
        fs::last_write_time(path, kSettledTime);
        ASSERT_TRUE(ContentBundle::openSync(path));
        ASSERT_TRUE(fs::exists(bundle::recordPathFor(path)));
        change.apply(*this);
        LogCapture log;
        EXPECT_FALSE(ContentBundle::openSync(path));
        EXPECT_TRUE(log.contains("\"assets/pattern.bin\""));
        EXPECT_FALSE(fs::exists(bundle::recordPathFor(path))) << "a stale record is removed";
    }
}

TEST_F(VerifiedRecord, AFileChangedMomentsAgoIsNotRecordedAndIsCheckedInFullEveryTime) {
    fs::last_write_time(path, fs::file_time_type::clock::now());
    ASSERT_TRUE(ContentBundle::openSync(path));
    EXPECT_FALSE(fs::exists(bundle::recordPathFor(path)));
    flipByteKeepingTime(path, patternByte(false), fs::last_write_time(path));
    LogCapture log;
    EXPECT_FALSE(ContentBundle::openSync(path));
    EXPECT_TRUE(log.contains("\"assets/pattern.bin\""));
}

TEST(VerifiedRecordSamples, SpanTheWholeFileFromTheFirstByteToTheLast) {
    EXPECT_EQ(bundle::sampleOffsets(0), std::vector<uint64_t>{});
    EXPECT_EQ(bundle::sampleOffsets(5000), (std::vector<uint64_t>{0, 4096}));
    const uint64_t size = 100ull << 20;
    const auto offsets = bundle::sampleOffsets(size);
    ASSERT_EQ(offsets.size(), bundle::kSampleCount);
    EXPECT_EQ(offsets.front(), 0u);
    EXPECT_EQ(offsets.back() + bundle::kSampleBytes, size);
    for (std::size_t i = 1; i < offsets.size(); ++i) EXPECT_GT(offsets[i], offsets[i - 1] + bundle::kSampleBytes);
}

}  // namespace
}  // namespace zk::test
