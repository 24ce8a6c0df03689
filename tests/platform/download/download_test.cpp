// LargeFileDownload against real servers on loopback: the content server, a
// fault-injecting one and an HTTPS one with a certificate of its own.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/download.h"
#include "platform/main_thread.h"
#include "server/content_server.h"
#include "support/main_thread_pump.h"
#include "support/test_support.h"
#include "support_net/fault_server.h"
#include "support_net/self_signed.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FaultServer;
using test::TempDir;

// Byte i is (i * 31 + i / 7) mod 256: i = 7 gives 217 + 1 = 218, i = 9 gives 279 + 1 = 280, stored
// as 24. The i / 7 term stretches the repeat from 256 bytes to 896. Since 896 has the factor 7, no
// power-of-two block is a whole number of repeats, so a buffer dropped, doubled or swapped in the
// middle of a file shows up in the comparison.
std::string patternBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + i / 7) & 0xff);
    return body;
}

using test::pumpUntil;

// The condition is never met, so pumpUntil keeps delivering events until its time runs out; the
// false it returns is expected and ignored.
void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// Subscribes to both events for its lifetime and keeps what arrives.
struct Recorder {
    // Progress and completion events share this one vector, so their relative order can be
    // checked. It has no lock and relies on callbacks running on the thread that pumps.
    std::vector<TransferEvent> events;
    std::vector<std::thread::id> threads;
    SubscriptionId progressId, completionId;

    Recorder() {
        // Draining has to come before the two subscriptions, or events still queued from another
        // test would be recorded here.
        MainThreadQueue::instance().drain();  // leftovers of earlier tests
        // Both subscriptions hold this pointer, so a Recorder has to stay at its address until its
        // destructor has unsubscribed them.
        auto keep = [this](const TransferEvent& e) {
            events.push_back(e);
            threads.push_back(std::this_thread::get_id());
        };
        progressId = LargeFileDownload::subscribeProgress(keep);
        completionId = LargeFileDownload::subscribeCompletion(keep);
    }
    ~Recorder() {
        LargeFileDownload::unsubscribe(progressId);
        LargeFileDownload::unsubscribe(completionId);
    }

    // A completion is whatever is not PROGRESS, so failures and cancellations count too. An empty
    // url matches the events of every transfer.
    std::vector<TransferEvent> completions(const std::string& url = {}) const {
        std::vector<TransferEvent> out;
        for (const auto& e : events)
            if (e.status != TransferStatus::PROGRESS && (url.empty() || e.fileUrl == url)) out.push_back(e);
        return out;
    }
    std::vector<TransferEvent> progress(const std::string& url) const {
        std::vector<TransferEvent> out;
        for (const auto& e : events)
            if (e.status == TransferStatus::PROGRESS && e.fileUrl == url) out.push_back(e);
        return out;
    }
    // Returns the first completion recorded for the url, not the latest. A test that queues the
    // same url twice must clear events in between, or it gets the old result back at once.
    TransferEvent waitCompletion(const std::string& url, double timeout = 5) {
        EXPECT_TRUE(pumpUntil([&] { return !completions(url).empty(); }, timeout)) << "no completion for " << url;
        auto found = completions(url);
        // The timeout is a non-fatal failure, so the caller goes on; it gets a default event
        // rather than a read from an empty vector.
        return found.empty() ? TransferEvent{} : found.front();
    }
};

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no specified order, and callers compare the result with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LargeFileDownload, FetchesAFileFromTheContentServer) {
    TempDir served, local;
    // 3 MiB and 17 bytes, 3145745 in all, so the last read or write is a partial block.
    const std::string body = patternBody(3 * 1024 * 1024 + 17);
    fs::create_directories(served / "Android");
    test::writeFile(served / "Android" / "zv_demo", body);
    ContentServer server(served.path());
    ASSERT_TRUE(server.start());

    Recorder rec;
    LargeFileDownload download;
    const std::string url = server.baseUrl() + "/Android/zv_demo";
    const std::string path = (local / "zv_demo").string();
    download.queue(url, path);
    EXPECT_TRUE(download.busy());
    const TransferEvent done = rec.waitCompletion(url);

    EXPECT_EQ(done.status, TransferStatus::COMPLETED);
    EXPECT_FALSE(done.error.has_value());
    EXPECT_EQ(done.savePath, path);
    EXPECT_EQ(done.bytesReceived, static_cast<int64_t>(body.size()));
    EXPECT_EQ(done.totalBytes, static_cast<int64_t>(body.size()));
    EXPECT_EQ(done.percent, 100);
    EXPECT_EQ(test::readFile(path), body);
    EXPECT_EQ(folderEntries(local.path()), std::vector<std::string>{"zv_demo"});  // no temporary left
    // Transfers run in the background, but each callback must arrive on the thread that pumps,
    // here the test's own.
    for (const auto& id : rec.threads) EXPECT_EQ(id, std::this_thread::get_id());
    // Checks whatever progress was reported without demanding any, as a loopback transfer may end
    // before the first report is due.
    for (const auto& p : rec.progress(url)) {
        EXPECT_EQ(p.totalBytes, static_cast<int64_t>(body.size()));
        EXPECT_GE(p.percent, 0);
        EXPECT_LE(p.percent, 100);
    }
    // The completion is posted before busy() turns false, so it can be delivered while the
    // instance still counts as busy. This waits for the change instead of testing it once.
    EXPECT_TRUE(pumpUntil([&] { return !download.busy(); }));
}

// A 404 reply may carry a body of its own; the empty folder at the end shows that none of it was
// saved as the requested file.
TEST(LargeFileDownload, MissingFileOnTheContentServerFailsWithTheStatus) {
    TempDir served, local;
    ContentServer server(served.path());
    ASSERT_TRUE(server.start());
    Recorder rec;
    LargeFileDownload download;
    const std::string url = server.baseUrl() + "/Android/absent";
    download.queue(url, (local / "absent").string());
    const TransferEvent done = rec.waitCompletion(url);
    EXPECT_EQ(done.status, TransferStatus::FAILED);
    ASSERT_TRUE(done.error.has_value());
    EXPECT_NE(done.error->find("404"), std::string::npos) << *done.error;
    EXPECT_TRUE(folderEntries(local.path()).empty());
}

// One row of the fault table: the behaviour to switch on, the suffix of the test's name and the
// text its error must contain.
struct FaultCase {
    Fault fault;
    const char* name;
    const char* errorFragment;  // empty: any error text
};

class DownloadFaults : public ::testing::TestWithParam<FaultCase> {};

// After each fault: FAILED with the right text, what stood at the target is
// untouched, nothing else is left in the folder, and once the server answers
// properly the same request succeeds.
TEST_P(DownloadFaults, FailsCleanlyThenSucceedsWhenTheServerRecovers) {
    const FaultCase& c = GetParam();
    FaultServer server;
    const std::string body = patternBody(200 * 1024);
    server.setBody(body);
    server.setFault(c.fault);
    TempDir local;
    const fs::path target = local / "bundle";
    // An older file stands at the target so that the test can tell a download that replaces it on
    // success from one that opens and truncates it at the start.
    test::writeFile(target, "previous copy");

    Recorder rec;
    DownloadOptions options;
    // The Stall row expects this value in its message, \"no data received for 0.5 s\", so the two
    // have to change together.
    options.stallTimeoutSeconds = 0.5;
    LargeFileDownload download(options);
    const std::string url = server.url("/Android/bundle");
    download.queue(url, target.string());
    const TransferEvent failed = rec.waitCompletion(url);
    EXPECT_EQ(failed.status, TransferStatus::FAILED);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_FALSE(failed.error->empty());
    // Searching for an empty fragment returns 0, not npos, so the DropMidBody row passes with any
    // text; the check before this one still demands that there is some.
    EXPECT_NE(failed.error->find(c.errorFragment), std::string::npos) << *failed.error;
    EXPECT_EQ(test::readFile(target), "previous copy");
    // The single entry is the old file, so a partial download under another name would fail here.
    EXPECT_EQ(folderEntries(local.path()), std::vector<std::string>{"bundle"});

    server.setFault(Fault::None);
    // The second request uses the same url, and waitCompletion would otherwise return the FAILED
    // event of the first.
    rec.events.clear();
    download.queue(url, target.string());
    const TransferEvent done = rec.waitCompletion(url);
    EXPECT_EQ(done.status, TransferStatus::COMPLETED) << done.error.value_or("");
    EXPECT_EQ(test::readFile(target), body);
    EXPECT_EQ(folderEntries(local.path()), std::vector<std::string>{"bundle"});
}

// The close-delimited rows fail even when the whole body was sent, because without a length a
// complete body looks the same as one cut short. The Endless row names 1073741824 bytes, 1024 *
// 1024 * 1024, the cap that applies when the test leaves maxBytes alone. The last argument turns
// each row's name into the test's suffix, which GoogleTest requires to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaults,
                         ::testing::Values(FaultCase{Fault::NotFound, "NotFound", "HTTP error 404"},
                                           FaultCase{Fault::ServerError, "ServerError", "HTTP error 500"},
                                           FaultCase{Fault::DropMidBody, "DropMidBody", ""},
                                           FaultCase{Fault::ShortBody, "ShortBody", "bytes remaining"},
                                           FaultCase{Fault::Stall, "Stall", "no data received for 0.5 s"},
                                           FaultCase{Fault::CloseDelimitedHalf, "CloseDelimitedHalf", "without a length"},
                                           FaultCase{Fault::CloseDelimitedWhole, "CloseDelimitedWhole", "without a length"},
                                           FaultCase{Fault::Endless, "Endless",
                                                     "body larger than 1073741824 bytes (announced: 8589934592 bytes)"},
                                           FaultCase{Fault::RedirectToFile, "RedirectToFile", "file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeFileDownload, SlowTrickleSucceedsWithProgressAtTheSetRateNotPerPacket) {
    FaultServer server;
    const std::string body = patternBody(64 * 1024);
    server.setBody(body);
    server.setFault(Fault::Trickle);
    server.setTrickle(1024, 10);  // 64 packets over about 0.7 s
    TempDir local;
    Recorder rec;
    DownloadOptions options;
    options.stallTimeoutSeconds = 1;  // longer than any gap between packets
    LargeFileDownload download(options);
    const std::string url = server.url("/video/lesson.mp4");
    download.queue(url, (local / "lesson.mp4").string());
    const TransferEvent done = rec.waitCompletion(url);
    // Fatal, because the checks on content and progress mean nothing for a transfer that did not
    // finish.
    ASSERT_EQ(done.status, TransferStatus::COMPLETED) << done.error.value_or("");
    EXPECT_EQ(test::readFile(local / "lesson.mp4"), body);

    const auto progress = rec.progress(url);
    // The lower bound shows that reports come while the body is still arriving. The upper bound is
    // a quarter of the 64 packets, so one event per packet would fail.
    EXPECT_GE(progress.size(), 3u);
    EXPECT_LE(progress.size(), 16u);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        // Strictly greater, so no report repeats the one before it; the percentage may stay level
        // between two reports.
        EXPECT_GT(progress[i].bytesReceived, progress[i - 1].bytesReceived);
        EXPECT_GE(progress[i].percent, progress[i - 1].percent);
    }
    // Progress of a transfer comes before its completion.
    EXPECT_EQ(rec.events.back().status, TransferStatus::COMPLETED);
}

// Chunked encoding marks its own end, so a missing length is no reason to refuse the body, unlike
// one that ends when the connection closes.
TEST(LargeFileDownload, AcceptsAChunkedBodyWithoutContentLength) {
    FaultServer server;
    const std::string body = patternBody(100 * 1000 + 17);
    server.setBody(body);
    server.setFault(Fault::Chunked);
    TempDir local;
    Recorder rec;
    LargeFileDownload download;
    const std::string url = server.url("/Android/bundle");
    download.queue(url, (local / "bundle").string());
    const TransferEvent done = rec.waitCompletion(url);
    ASSERT_EQ(done.status, TransferStatus::COMPLETED) << done.error.value_or("");
    EXPECT_EQ(test::readFile(local / "bundle"), body);
}

// The size cap holds for a body whose length is not announced, and for one that lies about it.
TEST(LargeFileDownload, StopsABodyLargerThanTheCapWhileItArrives) {
    FaultServer server;
    server.setBody(patternBody(300 * 1024));
    TempDir local;
    Recorder rec;
    DownloadOptions options;
    // 102400 bytes against a body of 307200, so a transfer has to be stopped well before its end.
    // The same number appears in the expected error.
    options.maxBytes = 100 * 1024;
    LargeFileDownload download(options);
    // The three rounds are an honest length over the cap, no length at all, and a server that
    // keeps sending.
    for (Fault fault : {Fault::None, Fault::Chunked, Fault::Endless}) {
        server.setFault(fault);
        // The fault's number makes the url different in each round, so waitCompletion cannot pick
        // up an earlier round's failure and the events need no clearing.
        const std::string url = server.url("/Android/big" + std::to_string(static_cast<int>(fault)));
        download.queue(url, (local / "big").string());
        const TransferEvent failed = rec.waitCompletion(url, 10);
        EXPECT_EQ(failed.status, TransferStatus::FAILED);
        EXPECT_NE(failed.error.value_or("").find("body larger than 102400 bytes"), std::string::npos) << failed.error.value_or("");
        // Bytes past the cap must not be counted as received, even if the block that crossed it
        // had already arrived.
        EXPECT_LE(failed.bytesReceived, 100 * 1024);
        EXPECT_TRUE(folderEntries(local.path()).empty());
    }
}

TEST(LargeFileDownload, FailsATransferBelowTheLowSpeedLimitWithTheReason) {
    FaultServer server;
    server.setBody(patternBody(64 * 1024));
    server.setFault(Fault::Trickle);
    // 50 bytes every 50 ms is 20 packets a second, or 1000 bytes/s, under the limit of 4096. The
    // 50 ms gaps are far below the 5 s stall timeout, so only the low-speed rule can end this
    // transfer.
    server.setTrickle(50, 50);  // about 1000 bytes/s: never idle long enough to stall
    TempDir local;
    Recorder rec;
    DownloadOptions options;
    options.stallTimeoutSeconds = 5;
    options.lowSpeedBytesPerSecond = 4096;
    options.lowSpeedSeconds = 1;
    LargeFileDownload download(options);
    const std::string url = server.url("/Android/slow");
    const auto start = std::chrono::steady_clock::now();
    download.queue(url, (local / "slow").string());
    const TransferEvent failed = rec.waitCompletion(url, 10);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(failed.status, TransferStatus::FAILED);
    EXPECT_EQ(failed.error.value_or(""), "transfer slower than 4096 bytes/s for 1 s");
    // Less than the 5 s stall timeout and far less than the 65 s or so that 65536 bytes would need
    // at this rate, so neither can be what ended the transfer.
    EXPECT_LT(took, 4.0);
    EXPECT_TRUE(folderEntries(local.path()).empty());

    // The same trickle passes once the limit is under its rate.
    options.lowSpeedBytesPerSecond = 200;
    // 8192 bytes every 50 ms is about 160 KiB/s, far above 200 bytes/s, and the body is through in
    // 8 packets.
    server.setTrickle(8 * 1024, 50);
    LargeFileDownload tolerant(options);
    // The url is the one that just failed, so its old completion has to go before the next wait.
    rec.events.clear();
    tolerant.queue(url, (local / "slow").string());
    EXPECT_EQ(rec.waitCompletion(url, 10).status, TransferStatus::COMPLETED);
}

TEST(LargeFileDownload, FollowsRedirectsUpToTheLimit) {
    FaultServer server;
    server.setBody("the bundle");
    TempDir local;
    Recorder rec;
    DownloadOptions options;
    options.maxRedirects = 3;
    LargeFileDownload download(options);

    const std::string near = server.url("/redirect/3");
    download.queue(near, (local / "near").string());
    EXPECT_EQ(rec.waitCompletion(near).status, TransferStatus::COMPLETED);
    EXPECT_EQ(test::readFile(local / "near"), "the bundle");
    // Three redirects and the final answer make four requests, so a chain exactly as long as
    // maxRedirects still passes.
    EXPECT_EQ(server.requestCount(), 4);

    const std::string far = server.url("/redirect/50");
    download.queue(far, (local / "far").string());
    const TransferEvent failed = rec.waitCompletion(far);
    EXPECT_EQ(failed.status, TransferStatus::FAILED);
    EXPECT_NE(failed.error.value_or("").find("redirect"), std::string::npos) << failed.error.value_or("");
    // The count runs on from the first download: 4 so far, then at most the first request and the
    // 3 redirects allowed.
    EXPECT_LE(server.requestCount(), 4 + 4);  // the chain is not followed past the limit
    EXPECT_FALSE(fs::exists(local / "far"));
}

TEST(LargeFileDownload, RunsTransfersOneAtATimeInQueueOrderWhateverTheirOutcome) {
    FaultServer server;
    server.setBody(patternBody(16 * 1024));
    server.setFault(Fault::Trickle);
    // 16 KiB in packets of 4096 bytes gives each transfer 4 packets over about 80 ms. With the 10
    // ms progress interval it can report more than once, so overlapping transfers would show in
    // the event order.
    server.setTrickle(4096, 20);
    TempDir local;
    Recorder rec;
    DownloadOptions options;
    options.maxRedirects = 1;
    options.progressIntervalSeconds = 0.01;
    LargeFileDownload download(options);
    // The second url needs 5 redirects where 1 is allowed, so a failure sits in the middle of the
    // queue and the later two must still run.
    const std::vector<std::string> urls{server.url("/a"), server.url("/redirect/5"), server.url("/c"),
                                        server.url("/d")};
    download.queue(urls[0], (local / "a").string());
    download.queue(urls[1], (local / "b").string());
    download.queue(urls[2], (local / "c").string());
    download.queue(urls[3], (local / "d").string());
    ASSERT_TRUE(pumpUntil([&] { return rec.completions().size() == 4; }));

    // Every event of one transfer comes before any event of the next.
    std::vector<std::string> order;
    // Neighbouring events of one url collapse into a single entry. Events a, a, b, c, d give a, b,
    // c, d, while a, b, a would add a third entry and no longer equal urls.
    for (const auto& e : rec.events)
        if (order.empty() || order.back() != e.fileUrl) order.push_back(e.fileUrl);
    EXPECT_EQ(order, urls);
    EXPECT_EQ(rec.completions(urls[1]).front().status, TransferStatus::FAILED);
    for (const char* name : {"a", "c", "d"}) EXPECT_TRUE(fs::exists(local / name)) << name;
    // Expecting false means that busy() must not be true at any check during the 0.05 s, so
    // nothing is left running or queued.
    EXPECT_FALSE(pumpUntil([&] { return download.busy(); }, 0.05));
}

TEST(LargeFileDownload, CancelAllEndsTheRunningTransferAndDropsTheQueue) {
    FaultServer server;
    server.setBody(patternBody(1024 * 1024));
    server.setFault(Fault::Trickle);
    // 1 MiB in packets of 4096 bytes is 256 packets, about 2.6 s at 10 ms each, which leaves ample
    // time to cancel midway.
    server.setTrickle(4096, 10);  // several seconds in all
    TempDir local;
    Recorder rec;
    LargeFileDownload download;
    const std::string running = server.url("/running"), waiting = server.url("/waiting");
    download.queue(running, (local / "running").string());
    download.queue(waiting, (local / "waiting").string());
    // Waiting for progress makes sure that the cancel hits a transfer in full flow, not one still
    // queued; the later check for received bytes depends on it.
    ASSERT_TRUE(pumpUntil([&] { return !rec.progress(running).empty(); }));

    const auto start = std::chrono::steady_clock::now();
    download.cancelAll();
    const TransferEvent cancelled = rec.waitCompletion(running, 2);
    // The time includes delivery of the event. Half a second is well under what the rest of the
    // body would take, so finishing normally cannot pass for a cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(cancelled.status, TransferStatus::CANCELLED);
    EXPECT_GT(cancelled.bytesReceived, 0);
    // Gives a queued transfer that was wrongly kept the time to start and report. A dropped one
    // ends silently, without even a CANCELLED event.
    pumpFor(0.2);
    EXPECT_TRUE(rec.completions(waiting).empty());
    EXPECT_FALSE(download.busy());
    EXPECT_TRUE(folderEntries(local.path()).empty());

    // The instance goes on working after a cancel.
    server.setFault(Fault::None);
    const std::string again = server.url("/again");
    download.queue(again, (local / "again").string());
    EXPECT_EQ(rec.waitCompletion(again).status, TransferStatus::COMPLETED);
}

// The server stalls, so the transfer cannot end by itself while the instance is alive; the
// destructor has to interrupt it.
TEST(LargeFileDownload, DestroyingAnInstanceCancelsItsTransferPromptly) {
    FaultServer server;
    server.setBody(patternBody(256 * 1024));
    server.setFault(Fault::Stall);
    TempDir local;
    Recorder rec;
    const std::string url = server.url("/stalled");
    const auto start = std::chrono::steady_clock::now();
    {
        LargeFileDownload download;
        download.queue(url, (local / "stalled").string());
        // Lets the request reach the server, so that the destructor meets a running transfer.
        pumpFor(0.1);
    }
    // 100 ms of this went into pumping, which leaves the destructor at most about half a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    // The instance is gone by now, but its last event is still delivered: subscriptions belong to
    // the class, not to an instance, and this wait goes on pumping.
    EXPECT_EQ(rec.waitCompletion(url).status, TransferStatus::CANCELLED);
    EXPECT_TRUE(folderEntries(local.path()).empty());
}

TEST(LargeFileDownload, MissingFolderFailsWithAClearError) {
    FaultServer server;
    server.setBody("x");
    TempDir local;
    Recorder rec;
    LargeFileDownload download;
    const std::string url = server.url("/x");
    download.queue(url, (local / "no-such-folder" / "x").string());
    const TransferEvent failed = rec.waitCompletion(url);
    EXPECT_EQ(failed.status, TransferStatus::FAILED);
    // The text must name the path as well as the system's reason, and the folder must not be
    // created on the way.
    EXPECT_NE(failed.error.value_or("").find("no-such-folder"), std::string::npos) << failed.error.value_or("");
    EXPECT_NE(failed.error.value_or("").find("No such file"), std::string::npos);
    EXPECT_FALSE(fs::exists(local / "no-such-folder"));
}

TEST(LargeFileDownload, EverySubscriberSeesTheEventsOfEveryInstance) {
    FaultServer server;
    server.setBody(patternBody(8 * 1024));
    TempDir local;
    Recorder first, second;
    LargeFileDownload bundles, videos;
    const std::string bundleUrl = server.url("/Android/zv_demo"), videoUrl = server.url("/video/v.mp4");
    bundles.queue(bundleUrl, (local / "zv_demo").string());
    videos.queue(videoUrl, (local / "v.mp4").string());
    // Counts completions of both instances in each recorder. The loop below then rules out that
    // one url came twice and the other not at all.
    ASSERT_TRUE(pumpUntil([&] { return first.completions().size() == 2 && second.completions().size() == 2; }));
    for (const Recorder* r : {&first, &second}) {
        EXPECT_EQ(r->completions(bundleUrl).size(), 1u);
        EXPECT_EQ(r->completions(videoUrl).size(), 1u);
    }
}

TEST(LargeFileDownload, NoCallbackAfterUnsubscribeEvenForEventsAlreadyPosted) {
    FaultServer server;
    server.setBody("content");
    TempDir local;
    // No Recorder is used here, so the queue is drained by hand; an old event would raise the
    // counts.
    MainThreadQueue::instance().drain();
    int lateCalls = 0, removedByPeer = 0, peerCalls = 0;
    const SubscriptionId late = LargeFileDownload::subscribeCompletion([&](const TransferEvent&) { ++lateCalls; });
    // Declared before the remover because its callback captures it by reference; the real id is
    // filled in below, before any event can be delivered.
    SubscriptionId victim = 0;
    const SubscriptionId remover = LargeFileDownload::subscribeCompletion([&](const TransferEvent&) {
        ++peerCalls;
        LargeFileDownload::unsubscribe(victim);
    });
    // Subscribed after the remover, so that the remover's callback runs first and takes this one
    // away before its turn.
    victim = LargeFileDownload::subscribeCompletion([&](const TransferEvent&) { ++removedByPeer; });

    LargeFileDownload download;
    download.queue(server.url("/f"), (local / "f").string());
    // Wait for the event to be posted, but do not deliver it yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeps instead of pumping, so the completion stays in the queue. busy() turns false only
    // after the event is posted, which makes it the signal to go on.
    while (download.busy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(MainThreadQueue::instance().pending(), 0u);
    // The event is already queued but not delivered, so the subscription has to be looked up at
    // delivery, not when the event was posted.
    LargeFileDownload::unsubscribe(late);
    MainThreadQueue::instance().drain();

    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(peerCalls, 1);
    EXPECT_EQ(removedByPeer, 0);  // removed by an earlier callback of the same delivery
    // The callback refers to local variables and must not stay subscribed once the test returns.
    LargeFileDownload::unsubscribe(remover);
}

TEST(LargeFileDownload, VerifiesServerCertificates) {
    TempDir keys, served, local;
    const auto cert = test::writeSelfSignedCertificate(keys.path());
    test::writeFile(served / "secure.bin", "over tls");
    httplib::SSLServer tls(cert.certificate.c_str(), cert.privateKey.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/secure.bin", [](const httplib::Request&, httplib::Response& res) { res.set_content("over tls", "text/plain"); });
    // Binding before the thread starts makes the port known for the url, and letting the system
    // choose it avoids clashes with other servers.
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
    std::thread serving([&] { tls.listen_after_bind(); });
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/secure.bin";

    Recorder rec;
    {
        LargeFileDownload untrusting;  // the system store does not know this certificate
        untrusting.queue(url, (local / "untrusted").string());
        const TransferEvent failed = rec.waitCompletion(url);
        EXPECT_EQ(failed.status, TransferStatus::FAILED);
        EXPECT_NE(failed.error.value_or("").find("certificate"), std::string::npos) << failed.error.value_or("");
        EXPECT_FALSE(fs::exists(local / "untrusted"));
    }
    // Both instances fetch the same url, so the failure of the first has to be cleared before
    // waiting for the second.
    rec.events.clear();
    {
        DownloadOptions trusting;
        // A self-signed certificate is its own issuer, so the server's certificate file can serve
        // as the CA bundle.
        trusting.caBundlePath = cert.certificate.string();
        LargeFileDownload download(trusting);
        download.queue(url, (local / "trusted").string());
        EXPECT_EQ(rec.waitCompletion(url).status, TransferStatus::COMPLETED);
        EXPECT_EQ(test::readFile(local / "trusted"), "over tls");
    }
    // stop() makes listen_after_bind return, so it has to come before the join. The join is needed
    // because destroying a std::thread that is still joinable ends the program.
    tls.stop();
    serving.join();
}

}  // namespace
}  // namespace zk
