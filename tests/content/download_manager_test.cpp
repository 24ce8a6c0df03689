// DownloadManager over real HTTP on loopback: the content server for the normal road,
// the fault-injecting server for broken answers.

#include <gtest/gtest.h>

#include <filesystem>

#include "download_test_fixture.h"
#include "platform/bundle.h"
#include "platform/bundle/verified_record.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "server/content_server.h"
#include "support_net/fault_server.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FaultServer;

// Requests products through a download manager and checks what reaches the disk, the queue, the
// log and the progress display. A test points Defines::contentURL at a local server, makes a
// manager, starts its routine and steps frames until the manager reports completion or a log line
// appears. The URL, the settings and the display fields are in place before the routine starts.
// Other tests skip the server and call the queue, the local-copy check or the progress watcher
// directly. Completion means that no entry is left waiting, so it also follows a failure.
std::string bytesOf(std::size_t n) {
    std::string s(n, '\0');
    // Gives 0, 131, 11 (262 - 251), 142 and so on, repeating after 251 bytes. As 251 is prime and
    // no divisor of the usual power-of-two block sizes, a lost, doubled or shifted block changes
    // the content and not just the length.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 % 251);
    return s;
}

class DownloadManagerTest : public test::DownloadTest {
protected:
    bool anyLine(const std::string& text) { return logs.contains(text); }
};

TEST_F(DownloadManagerTest, DownloadsAProductFromTheContentServerWithProgressTexts) {
    test::TempDir root;
    // 3,158,073 bytes, or 3.0118 times 1,048,576, which the length text rounds to 3.01MB.
    const std::string body = bytesOf(3 * 1024 * 1024 + 12345);
    // The folders repeat the path of the URL: the content address ends in /Zarvik/version1, and
    // the manager adds /Android/ and the product name.
    test::writeFile(root / "Zarvik" / "version1" / "Android" / "zv_demo", body);
    ContentServer server(root.path());
    ASSERT_TRUE(server.start());
    Defines::contentURL = server.baseUrl() + "/Zarvik/version1";

    DownloadManager& m = makeManager();
    auto& ui = world().createObject("Panel", scene);
    m.downloadProgressPanel = ui.addComponent<View>();
    m.contentLength = world().createObject("Length", scene).addComponent<Text>();
    m.progressText = world().createObject("Percent", scene).addComponent<Text>();
    auto* bar = world().createObject("Bar", scene).addComponent<ProgressBar>();
    // The bar takes a percentage, so with this maximum a finished download stands at 100.
    bar->maxValue = 100;
    m.downloadSlider = bar;

    m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
    // Expected without a step in between: the routine runs up to its first wait inside
    // StartRoutine.
    EXPECT_TRUE(logs.contains("Downloading for: zv_demo"));
    EXPECT_EQ(m.contentLength->text, "");  // the watcher starts after the end of the frame
    ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));

    EXPECT_EQ(test::readFile(productPath("zv_demo")), body);
    EXPECT_TRUE(logs.contains("Adding: " + Defines::contentURL + "/Android/zv_demo to download queue"));
    EXPECT_TRUE(logs.contains("Data in Q:" + Defines::contentURL + "/Android/zv_demo"));
    EXPECT_TRUE(logs.contains("zv_demo Completed"));
    // Exactly once, so the end of the queue is not announced again on later frames.
    EXPECT_EQ(logs.count("All downloaded!"), 1u);
    EXPECT_EQ(m.contentLength->text, "Downloaded Data / Total Data: 3.01MB / 3.01MB");
    EXPECT_EQ(m.progressText->text, "100%");
    EXPECT_FLOAT_EQ(bar->value, 100.0f);
    EXPECT_TRUE(m.HasLocal(productPath("zv_demo")));
}

// A bundle is checked while it arrives: its verified record lies beside it before anything
// has opened it, so the AR scene's first open of the product needs no full check.
TEST_F(DownloadManagerTest, ADownloadedBundleIsCheckedOnArrivalAndRecorded) {
    test::TempDir root;
    const fs::path served = root / "Zarvik" / "version1" / "Android" / "tmo_ocean";
    fs::create_directories(served.parent_path());
    // A real packed bundle is needed, because the recorded check is compared with the hash in its
    // manifest.
    fs::copy_file(test::sourceDir() / "data" / "streaming" / "tmo_ocean", served);
    ContentServer server(root.path());
    ASSERT_TRUE(server.start());
    Defines::contentURL = server.baseUrl() + "/Zarvik/version1";

    DownloadManager& m = makeManager();
    m.StartRoutine(m.DownloadAssetsForProduct("tmo_ocean"));
    ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));
    const fs::path local = productPath("tmo_ocean");
    EXPECT_EQ(test::readFile(local), test::readFile(served));
    // Has to come before openSync below, so that the record can only stem from the download and
    // not from opening the file.
    ASSERT_TRUE(fs::exists(bundle::recordPathFor(local)));
    auto opened = ContentBundle::openSync(local);
    ASSERT_TRUE(opened);
    const auto identity = bundle::identityOf(local);
    ASSERT_TRUE(identity);
    // The record holds for one file identity together with one manifest hash, so both are read
    // from the saved copy.
    EXPECT_TRUE(bundle::verifiedRecordHolds(local, *identity, opened->manifest().hash));
}

struct FaultCase {
    Fault fault;
    const char* name;
};

// Each case makes two rounds with one manager: a broken answer that must leave neither file nor
// entry, then a good answer to the same request. This guards against a failed entry staying behind
// and blocking its URL as a duplicate.
TEST_F(DownloadManagerTest, BrokenAnswersFailTheEntryLeaveNoFileAndALaterRequestSucceeds) {
    const FaultCase cases[] = {{Fault::NotFound, "404"},
                               {Fault::ServerError, "500"},
                               {Fault::DropMidBody, "drop"},
                               {Fault::ShortBody, "short body"}};
    FaultServer server;
    const std::string body = bytesOf(200 * 1024);
    server.setBody(body);
    Defines::contentURL = server.url("/Zarvik/version1");
    const std::string url = Defines::contentURL + "/Android/zv_demo";

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines of the previous case would otherwise satisfy the checks for "All downloaded!"
        // and "zv_demo Completed".
        logs.sink().clear();
        DownloadManager& m = makeManager();
        server.setFault(c.fault);
        m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
        ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));

        bool failedLine = false;
        // The error text follows FAILED directly, with no space, so the line has to be longer than
        // the prefix to prove that a reason was given.
        for (const auto& line : logs.texts())
            if (line.starts_with(url + " FAILED") && line.size() > (url + " FAILED").size()) failedLine = true;
        EXPECT_TRUE(failedLine) << "no \"" << url << " FAILED<error>\" line";
        // A failed entry is removed from the queue, and an empty queue counts as done. Callers
        // therefore cannot take completion as proof that the file is there.
        EXPECT_TRUE(logs.contains("All downloaded!"));
        EXPECT_TRUE(m.downloadQueue.empty());
        EXPECT_FALSE(fs::exists(productPath("zv_demo")));
        EXPECT_FALSE(logs.contains("zv_demo Completed"));

        // The server answers again: a new request queues the file again and gets it.
        server.setFault(Fault::None);
        m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
        // Waits for the log line because CheckDownloadComplete() was already true after the failed
        // round and could end the wait at once.
        ASSERT_TRUE(runUntil([&] { return logs.contains("zv_demo Completed"); }));
        EXPECT_EQ(test::readFile(productPath("zv_demo")), body);
        // A successful entry stays in the queue with its flag set, while a failed one is taken
        // out; the two outcomes leave different queues.
        ASSERT_EQ(m.downloadQueue.size(), 1u);
        EXPECT_TRUE(m.downloadQueue[0].CompletedFlag);

        // Manager and saved copy both go, so the next case starts with an empty queue and no local
        // file. The reference m must not be used after this.
        world().destroyImmediate(&m.sceneObject());
        fs::remove(productPath("zv_demo"));
    }
}

TEST_F(DownloadManagerTest, CancelDuringATransferDeletesTheUnfinishedFileAndEmptiesTheQueue) {
    FaultServer server;
    server.setBody(bytesOf(400 * 1024));
    server.setTrickle(4096, 20);
    // The slowed answer keeps the transfer open long enough to cancel it in the middle.
    server.setFault(Fault::Trickle);
    Defines::contentURL = server.url("/Zarvik/version1");
    DownloadManager& m = makeManager();
    m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
    // Waits for received bytes, so the cancel meets a running transfer and not a request that has
    // yet to start.
    ASSERT_TRUE(runUntil([&] { return m.evt.bytesReceived > 0; }));
    // A file already at the target, as an interrupted earlier copy would leave it.
    test::writeFile(productPath("zv_demo"), "partial");

    m.CancelDownload();
    // Queue, file and routines are checked without a step, as CancelDownload clears them before it
    // returns. The CANCELLED line comes from the transfer itself and may need more frames.
    EXPECT_TRUE(m.downloadQueue.empty());
    EXPECT_FALSE(fs::exists(productPath("zv_demo")));
    EXPECT_EQ(m.runningRoutines(), 0u);
    ASSERT_TRUE(runUntil([&] { return logs.contains("zv_demo CANCELLED"); }));
    // The queue is empty here too, but a cancel does not count as completion, unlike the failure
    // above.
    EXPECT_FALSE(m.CheckDownloadComplete());
    EXPECT_FALSE(logs.contains("All downloaded!"));
    // Looked at a second time after the transfer has reported its end, since a late write could
    // have brought the file back.
    EXPECT_FALSE(fs::exists(productPath("zv_demo")));
}

TEST_F(DownloadManagerTest, SecondProductResendsTheCompletedEntryAndWaitsForTheNewOne) {
    test::TempDir root;
    test::writeFile(root / "Android" / "zv_a", "first");
    test::writeFile(root / "Android" / "zv_b", "second");
    ContentServer server(root.path());
    ASSERT_TRUE(server.start());
    Defines::contentURL = server.baseUrl();
    DownloadManager& m = makeManager();
    m.StartRoutine(m.DownloadAssetsForProduct("zv_a"));
    ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));
    m.StartRoutine(m.DownloadAssetsForProduct("zv_b"));
    // Waits for the second product by name, because completion may still be true from the first
    // one.
    ASSERT_TRUE(runUntil([&] { return logs.contains("zv_b Completed"); }));
    // Twice, once for each request: the finished entry of zv_a stays in the queue and is announced
    // again when zv_b is added.
    EXPECT_EQ(logs.count("Data in Q:" + server.baseUrl() + "/Android/zv_a"), 2u);
    EXPECT_EQ(test::readFile(productPath("zv_b")), "second");
    EXPECT_EQ(m.downloadQueue.size(), 2u);
}

TEST_F(DownloadManagerTest, QueueKeepsOneEntryPerUrl) {
    DownloadManager& m = makeManager();
    m.Queue("http://127.0.0.1:9/base", "Android/zv_demo");
    // Differs only by the slash at the end of the base. Both calls must join to the same URL, with
    // no double slash, or the duplicate would slip in as a second entry.
    m.Queue("http://127.0.0.1:9/base/", "Android/zv_demo");
    ASSERT_EQ(m.downloadQueue.size(), 1u);
    EXPECT_EQ(m.downloadQueue[0].PathToSave, Defines::localPath + "Android/zv_demo");
    EXPECT_EQ(m.downloadQueue[0].Url, "http://127.0.0.1:9/base/Android/zv_demo");
    EXPECT_EQ(logs.count("File Exist!"), 1u);
    EXPECT_TRUE(logs.contains("Contains duplicate key: http://127.0.0.1:9/base/Android/zv_demo"));
}

TEST_F(DownloadManagerTest, ProductNamesThatLeaveTheContentFolderAreNotQueued) {
    DownloadManager& m = makeManager();
    // Joined to Android/, these give a path beside that folder, the folder's parent, no file name
    // at all, and Android/a/../../b, which resolves to b outside Android. A check for a leading
    // ".." alone would miss the last one.
    for (const char* name : {"../escape", "..", "", "a/../../b"}) {
        SCOPED_TRACE(name);
        m.Queue("http://127.0.0.1:9", std::string("Android/") + name);
        EXPECT_TRUE(m.downloadQueue.empty());
    }
    m.StartRoutine(m.DownloadAssetsForProduct("../../outside"));
    // The refused product leaves the queue empty, and the routine must still report completion, or
    // a caller waiting for it would hang.
    ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));
    EXPECT_TRUE(m.downloadQueue.empty());
}

TEST_F(DownloadManagerTest, HasLocalDeletesEmptyCopiesAndCountsThemAsAbsent) {
    DownloadManager& m = makeManager();
    test::writeFile(productPath("zv_demo"), "content");
    // The empty copy lies in another folder under the same file name, so the check has to look
    // through the content folder and not only at the given path.
    test::writeFile(Defines::localPath + "old/zv_demo", "");
    // False although the requested file has content: finding an empty copy makes this call answer
    // no. It deletes that copy, and so the same question gets a yes below.
    EXPECT_FALSE(m.HasLocal(productPath("zv_demo")));
    EXPECT_FALSE(fs::exists(Defines::localPath + "old/zv_demo"));
    EXPECT_TRUE(fs::exists(productPath("zv_demo")));
    EXPECT_TRUE(logs.contains("Does " + productPath("zv_demo") + " exist: False"));
    EXPECT_TRUE(m.HasLocal(productPath("zv_demo")));  // only the non-empty copy is left
    EXPECT_TRUE(m.HasLocal("Android", "zv_demo"));

    EXPECT_FALSE(m.HasLocal("Android/zv_missing"));
    EXPECT_TRUE(logs.contains("Does Android/zv_missing exist: False"));
}

TEST_F(DownloadManagerTest, MegabytesAndTheFirstPassBeforeAnyEvent) {
    // 5 << 20 is 5,242,880 bytes; divided by 1,048,576 that is exactly 5, so a megabyte here is
    // the binary one.
    EXPECT_DOUBLE_EQ(DownloadManager::ConvertBytesToMegabytes(5 << 20), 5.0);
    EXPECT_DOUBLE_EQ(DownloadManager::ConvertBytesToMegabytes(10 << 20), 10.0);
    DownloadManager& m = makeManager();
    m.contentLength = world().createObject("Length", scene).addComponent<Text>();
    m.progressText = world().createObject("Percent", scene).addComponent<Text>();
    m.downloader.reset();  // nothing is transferred: the entries stay unfinished
    // An unfinished entry keeps the watcher running, and without a downloader only the test writes
    // to evt.
    m.downloadQueue.push_back({"x", "http://127.0.0.1:9/x", false});
    m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
    world().step();  // the end of the frame: the watcher's first pass
    EXPECT_EQ(m.contentLength->text, "Downloaded Data / Total Data: 0.00MB / 0.00MB");
    // With no event yet the total is 0, and the share must come out as 0% and not as the result of
    // a division by zero.
    EXPECT_EQ(m.progressText->text, "0%");
    m.evt.bytesReceived = 5 << 20;
    m.evt.totalBytes = 10 << 20;
    // The new numbers need not show on the very next frame; seven frames are enough for the
    // watcher to make another pass.
    world().runFrames(7);
    EXPECT_EQ(m.contentLength->text, "Downloaded Data / Total Data: 5.00MB / 10.00MB");
    // The entries can never finish without a downloader, so the routine has to be ended by hand.
    m.CancelDownload();
}

// The size cap of the shipped download manager comes from its setting.
TEST_F(DownloadManagerTest, TheSizeCapComesFromTheSettings) {
    Settings limited = Settings::defaults();
    // One megabyte is 1,048,576 bytes, the number in the expected error, and the body of 2 << 20
    // bytes is twice that.
    limited.downloadMaxMegabytes = 1;
    // Set before the manager exists, so the limit is in force whenever the manager reads it. The
    // base fixture's TearDown restores the defaults.
    setSettings(limited);
    FaultServer server;
    server.setBody(bytesOf(2 << 20));
    Defines::contentURL = server.url("/Zarvik/version1");
    DownloadManager& m = makeManager();
    m.StartRoutine(m.DownloadAssetsForProduct("zv_demo"));
    ASSERT_TRUE(runUntil([&] { return m.CheckDownloadComplete(); }));
    EXPECT_TRUE(logs.contains(Defines::contentURL + "/Android/zv_demo FAILEDbody larger than 1048576 bytes"));
    EXPECT_FALSE(fs::exists(productPath("zv_demo")));
}

}  // namespace
}  // namespace zk
