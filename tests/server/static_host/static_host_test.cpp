// The packed content store is plain static files: nginx serves it as well as the embedded
// content server does. The test writes an nginx configuration for a free loopback port,
// starts nginx in the foreground as the current user and stops it again.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/embedded_content.h"
#include "platform/bundle.h"
#include "platform/download.h"
#include "platform/main_thread.h"
#include "server/content_server.h"
#include "support/main_thread_pump.h"
#include "support/test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Returns the first candidate that the current user may execute, in the order listed. An empty
// result makes the fixture skip its tests rather than fail them.
std::optional<fs::path> findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (::access(candidate, X_OK) == 0) return fs::path(candidate);
    return std::nullopt;
}

// nginx in the foreground, one process, every path of its own under `work`.
class Nginx {
public:
    // Writes the configuration, forks nginx and waits until it answers. The constructor does not
    // report a failed start itself: callers have to check ready() and can print errorLog().
    Nginx(const fs::path& binary, const fs::path& root, const fs::path& work) : port_(test::freeLoopbackPort()) {
        // nginx does not create the folder of its error log, so it has to exist before the process
        // starts.
        fs::create_directories(work / "logs");
        const std::string w = work.string();
        // With no daemon and no master process, the forked child is itself the process that
        // serves, so the pid kept here is the right one to signal and wait for. The temporary
        // paths are set because the built-in defaults may not be writable for the current user. A
        // URI without a matching file is answered with 404.
        test::writeFile(work / "nginx.conf",
                        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + w + "/nginx.pid;\n"
                        "error_log " + w + "/logs/error.log warn;\n"
                        "events { worker_connections 64; }\n"
                        "http {\n"
                        "  access_log off;\n"
                        "  default_type application/octet-stream;\n"
                        "  client_body_temp_path " + w + "/body; proxy_temp_path " + w + "/proxy;\n"
                        "  fastcgi_temp_path " + w + "/fastcgi; uwsgi_temp_path " + w + "/uwsgi; scgi_temp_path " + w + "/scgi;\n"
                        "  sendfile on; etag on;\n"
                        "  server {\n"
                        "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
                        "    root " + root.string() + ";\n"
                        "    location / { try_files $uri =404; }\n"
                        "  }\n"
                        "}\n");
        pid_ = ::fork();
        // The child is a copy of the test program. If execl fails it has to leave through _exit,
        // or it would carry on running the tests a second time.
        if (pid_ == 0) {
            ::execl(binary.c_str(), binary.c_str(), "-p", w.c_str(), "-e", (w + "/logs/error.log").c_str(), "-c",
                    (w + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        httplib::Client probe("127.0.0.1", port_);
        // Any HTTP answer counts as ready, a 404 for "/" included, because the result is only
        // empty when the exchange itself fails. With 500 tries 10 ms apart, the pauses add up to
        // about 5 seconds.
        for (int i = 0; i < 500 && !ready_; ++i) {
            if (probe.Get("/")) ready_ = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ready_) log_ = test::readFile(work / "logs" / "error.log");
    }
    ~Nginx() {
        // The guard matters: after a failed fork pid_ is -1, and kill(-1) would signal every
        // process the user may signal. Waiting after the signal reaps the child and ensures that
        // nginx is gone before its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // The object owns a process. A copy would signal and wait for the same pid a second time.
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool ready() const { return ready_; }
    const std::string& errorLog() const { return log_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    // Chosen in the initializer list, because the configuration written in the constructor body
    // already needs it.
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string log_;
};

// One transfer with the application's downloader, its completion pumped from the frame-loop queue.
TransferEvent download(const std::string& url, const fs::path& target) {
    // Runs what is already queued before subscribing. The same URL may be fetched twice in a row,
    // so the URL check in the callback could not tell a late event of an earlier transfer from
    // this one.
    MainThreadQueue::instance().drain();
    std::optional<TransferEvent> done;
    // The callback writes to a local variable by reference, so the subscription has to end before
    // this function returns.
    const auto id = LargeFileDownload::subscribeCompletion([&](const TransferEvent& e) {
        if (e.fileUrl == url) done = e;
    });
    {
        LargeFileDownload downloader;
        downloader.queue(url, target.string());
        // Gives the transfer 20 seconds. On a timeout done stays empty and the caller gets a
        // default TransferEvent.
        test::pumpUntil([&] { return done.has_value(); }, 20);
    }
    LargeFileDownload::unsubscribe(id);
    return done.value_or(TransferEvent{});
}

// The name labels failures and keeps the hosts' target files apart. The base URL has no trailing
// slash, so tests add one before the path.
struct Host {
    const char* name;
    std::string baseUrl;
};

// Puts nginx and the embedded server in front of the same store, so a test can loop over hosts and
// hold both to the same expectations. The store is the build's own output; tests read it and write
// their downloads to work or local.
class StaticHost : public ::testing::Test {
protected:
    void SetUp() override {
        store = EmbeddedContent::builtContentDir();
        // GTEST_SKIP returns from SetUp and the test body does not run, so a body can count on the
        // store, nginx and both hosts being there.
        if (!fs::is_regular_file(store / kProduct)) GTEST_SKIP() << "the build's packed content is missing: " << store;
        const auto binary = findNginx();
        if (!binary) GTEST_SKIP() << "nginx is not installed (Debian: apt-get install nginx-light); the static-host test is skipped";
        nginx.emplace(*binary, store, work.path());
        // Once nginx is installed, failing to start is an error and no longer a reason to skip.
        ASSERT_TRUE(nginx->ready()) << "nginx did not start:\n" << nginx->errorLog();
        embedded = std::make_unique<ContentServer>(store);
        ASSERT_TRUE(embedded->start());
        hosts = {{"nginx", nginx->baseUrl()}, {"embedded", embedded->baseUrl()}};
    }

    static constexpr const char* kProduct = "Zarvik/version1/Android/zv_human_anatomy";
    static constexpr const char* kVideo = "Zarvik/version1/video/lungs_breathing.mp4";
    fs::path store;
    // Declared before nginx on purpose: members are destroyed in reverse order, so nginx stops
    // before the folder with its configuration and logs is removed.
    TempDir work, local;
    std::optional<Nginx> nginx;
    std::unique_ptr<ContentServer> embedded;
    std::vector<Host> hosts;
};

TEST_F(StaticHost, AProductDownloadsWholeTwiceAndOpensAsABundle) {
    const std::string expected = test::readFile(store / kProduct);
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        // Each host gets a folder of its own, so the exact listing below sees the files of one
        // host only.
        const fs::path target = local / host.name / "zv_human_anatomy";
        fs::create_directories(target.parent_path());
        for (int round = 0; round < 2; ++round) {  // the second replaces the first
            const TransferEvent done = download(host.baseUrl + "/" + kProduct, target);
            ASSERT_EQ(done.status, TransferStatus::COMPLETED) << done.error.value_or("");
            EXPECT_EQ(done.totalBytes, static_cast<int64_t>(expected.size()));
            EXPECT_EQ(test::readFile(target), expected);
        }
        // No temporary file is left by the downloads (the open below may add its verified record).
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(target.parent_path())) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"zv_human_anatomy"});
        // Equal bytes show a faithful transfer; opening the file also shows that what arrived is
        // usable as a bundle, with the manifest name of the requested product.
        auto bundle = ContentBundle::openSync(target);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->manifest().name, "zv_human_anatomy");
    }
}

// What a resuming or caching client relies on: a stable tag, 304 for an unchanged file,
// 206 with the asked bytes for a range, 416 for a range past the end, 404 for what is not there.
TEST_F(StaticHost, AnswersConditionalAndPartialRequestsLikeTheEmbeddedServer) {
    const std::string expected = test::readFile(store / kProduct);
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        httplib::Client client(host.baseUrl);
        auto first = client.Get(std::string("/") + kProduct);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->status, 200);
        EXPECT_EQ(first->body, expected);
        EXPECT_EQ(first->get_header_value("Content-Length"), std::to_string(expected.size()));
        const std::string tag = first->get_header_value("ETag");
        ASSERT_FALSE(tag.empty());

        auto again = client.Get(std::string("/") + kProduct);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->get_header_value("ETag"), tag);
        auto unchanged = client.Get(std::string("/") + kProduct, {{"If-None-Match", tag}});
        ASSERT_TRUE(unchanged);
        EXPECT_EQ(unchanged->status, 304);
        EXPECT_TRUE(unchanged->body.empty());

        // Both ends are inclusive, so 1000-1999 is 1000 bytes, matching substr(1000, 1000). The
        // product has to be at least 2000 bytes long for this to hold.
        auto middle = client.Get(std::string("/") + kProduct, {{"Range", "bytes=1000-1999"}});
        ASSERT_TRUE(middle);
        EXPECT_EQ(middle->status, 206);
        EXPECT_EQ(middle->body, expected.substr(1000, 1000));
        // An open range starting 10 before the end: for a file of 5000 bytes it would be
        // "bytes=4990-", answered with offsets 4990 to 4999.
        auto tail = client.Get(std::string("/") + kProduct, {{"Range", "bytes=" + std::to_string(expected.size() - 10) + "-"}});
        ASSERT_TRUE(tail);
        EXPECT_EQ(tail->status, 206);
        EXPECT_EQ(tail->body, expected.substr(expected.size() - 10));
        auto past = client.Get(std::string("/") + kProduct, {{"Range", "bytes=" + std::to_string(expected.size() + 5) + "-"}});
        ASSERT_TRUE(past);
        EXPECT_EQ(past->status, 416);
        auto absent = client.Get("/Zarvik/version1/Android/zv_absent");
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->status, 404);
    }
}

TEST_F(StaticHost, TheVideoFileDownloadsWhole) {
    const std::string expected = test::readFile(store / kVideo);
    // With an empty source file the comparisons below would hold without any content having been
    // transferred.
    ASSERT_FALSE(expected.empty());
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        const fs::path target = local / (std::string(host.name) + "-lungs_breathing.mp4");
        const TransferEvent done = download(host.baseUrl + "/" + kVideo, target);
        ASSERT_EQ(done.status, TransferStatus::COMPLETED) << done.error.value_or("");
        EXPECT_EQ(test::readFile(target), expected);
    }
}

// The shipped application's road: `zarvik play` with the content store at nginx, the download
// manager of a scene fetching a product into the content folder.
TEST_F(StaticHost, TheApplicationDownloadsAProductFromTheStaticHost) {
    const fs::path scenario = work / "nginx_download.json";
    // The scenario is assembled from raw string pieces, with the scenes folder, the nginx address
    // and the product's size filled in. Here the address does get a trailing slash. The size is
    // taken from the store, so rebuilt content needs no change to the test.
    test::writeFile(scenario, std::string(R"({
  "description": "The download manager fetches a product from a content store on nginx.",
  "scenes": ")") + (fs::path(ZARVIK_SOURCE_DIR) / "tests/scenarios/network/scenes").string() + R"(",
  "start_scene": "Downloads",
  "content_server": ")" + nginx->baseUrl() + R"(/",
  "steps": [
    {"frames": 2},
    {"call": {"object": "DownloadManager", "component": "DownloadManager", "op": "DownloadAssetsForProduct", "arg": "zv_human_anatomy"}},
    {"until_log": "All downloaded!", "timeout_s": 20},
    {"expect_log": "zv_human_anatomy Completed", "exact": true, "count": 1},
    {"expect_file": "persistent:/content/Android/zv_human_anatomy", "size": )" +
                                      std::to_string(fs::file_size(store / kProduct)) + R"(}
  ]
})");
    // The application runs as a separate process. Its data folder lies under work, which is where
    // the downloaded product is looked up below. Standard error follows standard output into
    // play.out, so a failure can show everything it printed.
    const std::string command = std::string(ZARVIK_BINARY) + " play " + scenario.string() + " --quiet --data-dir " +
                                (work / "run").string() + " > " + (work / "play.out").string() + " 2>&1";
    // std::system gives a wait status, which is 0 only when the command exited normally with code
    // 0.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << test::readFile(work / "play.out");
    // The scenario checks only the size; this compares the bytes.
    EXPECT_EQ(test::readFile(work / "run/persistent/content/Android/zv_human_anatomy"), test::readFile(store / kProduct));
}

TEST_F(StaticHost, AMissingProductFailsWithTheStatusAndLeavesNothing) {
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        const fs::path target = local / (std::string(host.name) + "-zv_absent");
        const TransferEvent done = download(host.baseUrl + "/Zarvik/version1/Android/zv_absent", target);
        EXPECT_EQ(done.status, TransferStatus::FAILED);
        EXPECT_NE(done.error.value_or("").find("HTTP error 404"), std::string::npos) << done.error.value_or("");
        // The body of the 404 answer must not end up under the product's name.
        EXPECT_FALSE(fs::exists(target));
    }
    // Both targets lie directly in this folder, so an empty folder also rules out leftovers under
    // other names, such as a partial file.
    EXPECT_TRUE(fs::is_empty(local.path()));
}

}  // namespace
}  // namespace zk
