// Checking a bundle while it downloads: a whole, sound bundle gets its verified record when it
// is in place, so its first open skips the full check; anything damaged or not followed gets
// no record, and the open then checks every byte as it does for any file.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bundle_fixture.h"
#include "platform/bundle.h"
#include "platform/bundle/arrival_check.h"
#include "platform/bundle/sha256.h"
#include "platform/bundle/verified_record.h"
#include "platform/download.h"
#include "platform/main_thread.h"
#include "server/content_server.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// The bytes arrive in pieces of `piece` bytes into a temporary file beside the target, which
// is then renamed onto it, as a download does.
void arrive(const std::string& bytes, const fs::path& target, std::size_t piece, bundle::ArrivalCheck& check) {
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".part");
    {
        std::ofstream out(temporary, std::ios::binary);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t n = std::min(piece, bytes.size() - at);
            out.write(bytes.data() + at, static_cast<std::streamsize>(n));
            check.onBytes(bytes.data() + at, n);
        }
    }
    check.onComplete(temporary);
    fs::rename(temporary, target);
    check.onArrived(target);
}

// Overwrites one byte in place and puts the file's time back, so only the content differs.
void flipByteKeepingTime(const fs::path& file, std::size_t at) {
    const auto time = fs::last_write_time(file);
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    io.read(&c, 1);
    io.seekp(static_cast<std::streamoff>(at));
    c = static_cast<char>(c ^ 0x01);
    io.write(&c, 1);
    io.close();
    fs::last_write_time(file, time);
}

// A byte of the stored pattern asset that the record's samples do not cover.
std::size_t unsampledPatternByte(const std::string& bytes) {
    const std::size_t start = bytes.find(std::string(1000, '\x5a'));
    EXPECT_NE(start, std::string::npos);
    for (std::size_t at = start + 100; at < start + 300000; at += 97)
        if (!inSample(at, bytes.size())) return at;
    ADD_FAILURE() << "no unsampled byte";
    return start;
}

class ArrivalCheck : public ::testing::Test {
protected:
    // The bytes of a bundle written by the test fixture (libzip), or of any zip it writes.
    std::string bundleBytes(const BundleSpec& spec = BundleSpec::demo()) {
        writeBundle(dir / "source", spec);
        return readFile(dir / "source");
    }
    TempDir dir;
    fs::path target = dir / "zv_demo";
};

TEST_F(ArrivalCheck, ASoundBundleIsRecordedSoItsFirstOpenSkipsTheFullCheck) {
    const std::string bytes = bundleBytes();
    const std::string hash = BundleSpec::demo().manifest().hash;
    // However the body is cut into pieces, headers and data split anywhere.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{31}, std::size_t{4096}, bytes.size()}) {
        SCOPED_TRACE(piece);
        fs::remove(target);
        bundle::dropVerifiedRecord(target);
        bundle::ArrivalCheck check;
        arrive(bytes, target, piece, check);
        EXPECT_TRUE(check.recorded()) << check.whyNot();
        const auto id = bundle::identityOf(target);
        ASSERT_TRUE(id);
        EXPECT_TRUE(bundle::verifiedRecordHolds(target, *id, hash));
    }
    // The open takes the record's word: a byte changed where no sample looks is not found
    // at open (the full check would refuse the file), only when the asset is read.
    flipByteKeepingTime(target, unsampledPatternByte(bytes));
    auto opened = ContentBundle::openSync(target);
    ASSERT_TRUE(opened) << "the first open made the full check";
    LogCapture log;
    EXPECT_EQ(opened->readEntry("assets/pattern.bin"), std::nullopt);
    bundle::dropVerifiedRecord(target);
    EXPECT_FALSE(ContentBundle::openSync(target));
}

// Whatever is damaged, or laid out otherwise than this check follows, gets no record; the
// open then gives the full check's verdict.
TEST_F(ArrivalCheck, ADamagedOrUnfollowedBodyGetsNoRecordAndTheOpenChecksItInFull) {
    const std::string good = bundleBytes();
    const std::string html = "<html><body>502 Bad Gateway</body></html>";

    std::string storedFlip = good;
    storedFlip[unsampledPatternByte(good)] ^= 0x01;

    // A byte inside the deflated readme's compressed data.
    std::string deflatedFlip = good;
    {
        // The name's place in its local header (the manifest names it too).
        std::size_t name = good.find("assets/readme.txt");
        while (name != std::string::npos && (name < 30 || good.compare(name - 30, 4, "PK\x03\x04") != 0))
            name = good.find("assets/readme.txt", name + 1);
        ASSERT_NE(name, std::string::npos);
        const std::size_t header = name - 30;
        const std::size_t extra = static_cast<unsigned char>(good[header + 28]) | static_cast<unsigned char>(good[header + 29]) << 8;
        deflatedFlip[name + 17 + extra + 4] ^= 0x10;
    }

    BundleSpec manifestLast = BundleSpec::demo();
    std::vector<FixtureEntry> lastEntries = manifestLast.entries;
    lastEntries.push_back({"manifest.json", manifestLast.manifest().toJson().dump(2), false});
    writeZip(dir / "manifest_last", lastEntries);

    BundleSpec unlisted = BundleSpec::demo();
    const BundleManifest honest = unlisted.manifest();
    unlisted.entries.push_back({"assets/extra.txt", "not in the manifest"});
    const std::string honestText = honest.toJson().dump(2);
    writeBundle(dir / "unlisted", unlisted, &honestText);

    const struct {
        const char* name;
        std::string bytes;
        const char* why;
        bool opens;
    } cases[] = {
        {"a changed byte of a stored asset", storedFlip, "entry \"assets/pattern.bin\"", false},
        {"a changed byte of a deflated asset", deflatedFlip, "entry \"assets/readme.txt\"", false},
        {"the manifest last", readFile(dir / "manifest_last"), "the first entry is not manifest.json", true},
        {"an entry the manifest does not list", readFile(dir / "unlisted"), "not listed in the manifest", false},
        {"cut short", good.substr(0, good.size() - 10), "ends before its end record", false},
        {"bytes after the end", good + "trailing", "bytes after the end", false},
        {"an error page", html, "does not follow", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        bundle::dropVerifiedRecord(target);
        bundle::ArrivalCheck check;
        arrive(c.bytes, target, 1000, check);
        EXPECT_FALSE(check.recorded());
        EXPECT_FALSE(fs::exists(bundle::recordPathFor(target)));
        EXPECT_NE(check.whyNot().find(c.why), std::string::npos) << check.whyNot();
        LogCapture log;
        EXPECT_EQ(ContentBundle::openSync(target) != nullptr, c.opens);
    }
}

// A large asset carries the digests of its 1 MiB blocks; they are checked as the blocks arrive.
TEST_F(ArrivalCheck, TheBlocksOfALargeAssetAreCheckedOneByOne) {
    std::string big(9 * kAssetBlockBytes + 5, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    BundleSpec spec = BundleSpec::demo();
    spec.entries.push_back({"assets/big.png", big, false});
    BundleManifest manifest = spec.manifest();
    for (auto& a : manifest.assets) {
        if (a.path != "assets/big.png") continue;
        for (uint64_t at = 0; at < big.size(); at += kAssetBlockBytes)
            a.blocks.push_back(bundle::sha256Hex(std::string_view(big).substr(at, kAssetBlockBytes)));
    }
    const std::string text = manifest.toJson().dump(2);
    writeBundle(dir / "blocked", spec, &text);
    {
        bundle::ArrivalCheck check;
        arrive(readFile(dir / "blocked"), target, 64 << 10, check);
        EXPECT_TRUE(check.recorded()) << check.whyNot();
    }
    for (auto& a : manifest.assets)
        if (a.path == "assets/big.png") a.blocks[3] = bundle::sha256Hex("another block");
    const std::string wrong = manifest.toJson().dump(2);
    writeBundle(dir / "wrong_block", spec, &wrong);
    fs::remove(target);
    bundle::ArrivalCheck check;
    arrive(readFile(dir / "wrong_block"), target, 64 << 10, check);
    EXPECT_FALSE(check.recorded());
    EXPECT_NE(check.whyNot().find("block 3"), std::string::npos) << check.whyNot();
}

TEST_F(ArrivalCheck, AFileChangedBetweenArrivingAndBeingInPlaceGetsNoRecord) {
    const std::string bytes = bundleBytes();
    const fs::path temporary = dir / ".zv_demo.part";
    bundle::ArrivalCheck check;
    {
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
    }
    check.onBytes(bytes.data(), bytes.size());
    check.onComplete(temporary);
    std::ofstream(temporary, std::ios::binary | std::ios::app) << "x";
    fs::rename(temporary, target);
    check.onArrived(target);
    EXPECT_FALSE(check.recorded());
    EXPECT_FALSE(fs::exists(bundle::recordPathFor(target)));
}

// Over real HTTP: the download hands the body to the check, and the record is in place by
// the time the completion event arrives.
TEST_F(ArrivalCheck, ADownloadOverLoopbackLeavesTheRecordBesideTheFile) {
    const fs::path served = dir / "served";
    fs::create_directories(served);
    writeBundle(served / "zv_demo", BundleSpec::demo());
    ContentServer server(served);
    ASSERT_TRUE(server.start());
    MainThreadQueue::instance().drain();
    bool done = false;
    TransferStatus status = TransferStatus::PROGRESS;
    const auto id = LargeFileDownload::subscribeCompletion([&](const TransferEvent& e) {
        done = true;
        status = e.status;
    });
    auto check = std::make_shared<bundle::ArrivalCheck>();
    {
        LargeFileDownload download;
        download.queue(server.baseUrl() + "/zv_demo", target.string(), check);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            MainThreadQueue::instance().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    LargeFileDownload::unsubscribe(id);
    ASSERT_TRUE(done);
    EXPECT_EQ(status, TransferStatus::COMPLETED);
    EXPECT_TRUE(check->recorded()) << check->whyNot();
    const auto identity = bundle::identityOf(target);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(bundle::verifiedRecordHolds(target, *identity, BundleSpec::demo().manifest().hash));
    EXPECT_TRUE(ContentBundle::openSync(target));
}

}  // namespace
}  // namespace zk::test
