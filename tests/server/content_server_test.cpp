// ContentServer over real HTTP on loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/reachability.h"
#include "server/content_server.h"
#include "server/serve_command.h"
#include "support/test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Byte i is 'A' + i % 26, so the expected bytes of a range can be worked out by hand: offsets 95
// to 99 give "RSTUV", because 95 % 26 is 17.
std::string hundredBytes() {
    std::string s;
    for (int i = 0; i < 100; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// Runs a started server over root for each test. The folder outside is a sibling that no answer
// may reveal. Members are destroyed in reverse order, so the client goes first, then the server,
// and the folders are removed last.
struct ServedFolder : ::testing::Test {
    TempDir root;
    TempDir outside;
    std::unique_ptr<ContentServer> server;
    std::unique_ptr<httplib::Client> client;

    void SetUp() override {
        fs::create_directories(root / "Android");
        test::writeFile(root / "Android" / "zv_demo", hundredBytes());
        test::writeFile(outside / "secret", "not for you");
        ContentServerOptions options;
        // No file of this name exists under root, so an answer at this address can only come from
        // the options.
        options.verifierPath = "/check.txt";
        options.verifierBody = "expected answer";
        server = std::make_unique<ContentServer>(root.path(), options);
        ASSERT_TRUE(server->start());
        // The port is read from the server after start(), since the options above name none.
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }
};

TEST_F(ServedFolder, ServesAFileWithLengthTagAndRanges) {
    EXPECT_EQ(server->baseUrl(), "http://127.0.0.1:" + std::to_string(server->port()));
    auto res = client->Get("/Android/zv_demo");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, hundredBytes());
    EXPECT_EQ(res->get_header_value("Content-Length"), "100");
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_FALSE(res->get_header_value("ETag").empty());

    // HEAD has to announce the same length and tag as GET while sending no body, so Content-Length
    // is 100 even though nothing follows.
    auto head = client->Head("/Android/zv_demo");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->get_header_value("Content-Length"), "100");
    EXPECT_EQ(head->get_header_value("ETag"), res->get_header_value("ETag"));
}

TEST_F(ServedFolder, AnswersSingleByteRanges) {
    struct Case {
        const char* range;
        int status;
        std::string body;
        const char* contentRange;
    };
    const std::string all = hundredBytes();
    // Offsets run from 0 to 99 and both ends of a range are inclusive. An open range such as 90-
    // runs to 99, and -5 means the last five bytes, starting at 100 - 5 = 95. A start of 100 is
    // already one past the end, and -0 asks for no bytes at all, so both get 416 with only the
    // total size in Content-Range.
    const Case cases[] = {
        {"bytes=0-9", 206, all.substr(0, 10), "bytes 0-9/100"},
        {"bytes=90-", 206, all.substr(90), "bytes 90-99/100"},
        {"bytes=-5", 206, all.substr(95), "bytes 95-99/100"},
        {"bytes=95-5000", 206, all.substr(95), "bytes 95-99/100"},  // clamped to the file
        {"bytes=100-", 416, "", "bytes */100"},
        {"bytes=500-600", 416, "", "bytes */100"},
        {"bytes=-0", 416, "", "bytes */100"},
    };
    for (const Case& c : cases) {
        auto res = client->Get("/Android/zv_demo", {{"Range", c.range}});
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        EXPECT_EQ(res->body, c.body) << c.range;
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size()));
        }
    }
}

TEST_F(ServedFolder, ETagAnswersConditionalRequestsAndFollowsChanges) {
    const std::string etag = client->Get("/Android/zv_demo")->get_header_value("ETag");
    // If-None-Match may carry a list. The matching tag stands second here, so comparing the whole
    // header with one tag, or looking only at the first entry, would miss it.
    auto unchanged = client->Get("/Android/zv_demo", {{"If-None-Match", "\"other\", " + etag}});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_TRUE(unchanged->body.empty());

    EXPECT_EQ(client->Get("/Android/zv_demo", {{"If-None-Match", "\"other\""}})->status, 200);
    // A range for an outdated copy gets the whole new file.
    auto stale = client->Get("/Android/zv_demo", {{"Range", "bytes=0-3"}, {"If-Range", "\"old\""}});
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body.size(), 100u);

    // The new content is 135 bytes instead of 100, so a tag that takes in the size changes even if
    // both writes get the same modification time.
    test::writeFile(root / "Android" / "zv_demo", "a new version, longer than before: " + hundredBytes());
    auto changed = client->Get("/Android/zv_demo", {{"If-None-Match", etag}});
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
}

// Tries to leave the folder by dot-dot segments, by symbolic links and by an absolute path.
// Dot-dot that climbs out is refused as a bad request, plain or percent-encoded, while a link that
// leads out looks like a missing file.
TEST_F(ServedFolder, KeepsRequestsInsideTheFolder) {
    fs::create_symlink(outside / "secret", root / "escape");
    fs::create_symlink(root / "Android" / "zv_demo", root / "alias");
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/../secret", 400},
        {"/Android/../../secret", 400},
        {"/%2e%2e/secret", 400},
        {"/Android/%2E%2E/%2E%2E/secret", 400},
        {"/escape", 404},  // a link that leads out
        {"/Android", 404},  // folders are not listed
        {"/", 404},
        {"/missing", 404},
        {"/alias", 200},  // a link that stays inside is fine
        {"//Android//zv_demo", 200},
    };
    // The request path starts with two slashes. Joining an absolute path onto a folder with
    // fs::path drops the folder, so this shows that the path is looked up below root, where
    // nothing matches.
    const std::string absolute = "/" + (outside / "secret").string();
    for (const Case& c : cases) {
        auto res = client->Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        // Checked for every case whatever its status, so the outside file's text cannot slip out
        // in the body of an error answer either.
        EXPECT_EQ(res->body.find("not for you"), std::string::npos) << c.path;
    }
    auto res = client->Get(absolute.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(ServedFolder, AnswersTheVerifierAddress) {
    auto res = client->Get("/check.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "expected answer");
}

TEST(ContentServer, RefusesAMissingFolderAndABusyPort) {
    TempDir root;
    test::LogCapture logs;
    ContentServer missing(root / "nope");
    EXPECT_FALSE(missing.start());
    EXPECT_TRUE(logs.contains("no folder"));
    EXPECT_NE(missing.startError().find("no folder " + (root / "nope").string()), std::string::npos) << missing.startError();

    // This server stays alive to the end of the test and keeps its port, so both the second server
    // and the serve command below run into a port in use.
    ContentServer first(root.path());
    ASSERT_TRUE(first.start());
    ContentServerOptions samePort;
    samePort.port = first.port();
    ContentServer second(root.path(), samePort);
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(logs.contains("cannot listen on 127.0.0.1:" + std::to_string(first.port())));
    EXPECT_EQ(second.startError(), "cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": the port is in use");

    // The serve command says why too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runServeCommand(root.path(), first.port(), "127.0.0.1"), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot serve " + root.path().string() + ": cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                        ": the port is in use"),
              std::string::npos)
        << said;
}

TEST(ServeCommand, ServesUntilTerminatedAndAnswersTheVerifier) {
    TempDir root;
    test::writeFile(root / "file.txt", "served");
    const int port = test::freeLoopbackPort();
    // Written by the command's thread and read only after join(), which orders the two accesses.
    // The starting value of -1 differs from the expected 0.
    int status = -1;
    std::thread command([&] { status = runServeCommand(root.path(), port, "127.0.0.1"); });

    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/file.txt");
    // The command blocks its thread and gives no sign when it is listening, so the client retries:
    // up to 100 times, 10 ms apart, about a second of waiting.
    for (int attempt = 0; attempt < 100 && !res; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res = client.Get("/file.txt");
    }
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "served");
    auto verify = client.Get(kDefaultVerifierPath);
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->body, kDefaultVerifierBody);

    // Directs the signal at the thread running the command. The default action of SIGTERM would
    // end the whole test program, so reaching join() with status 0 also shows that the command
    // handles the signal itself.
    pthread_kill(command.native_handle(), SIGTERM);
    command.join();
    EXPECT_EQ(status, 0);
}

TEST(ServeCommand, FailsForAMissingFolder) {
    TempDir root;
    EXPECT_EQ(runServeCommand(root / "absent", 0, "127.0.0.1"), 1);
    // 70000 is above 65535, the highest TCP port. A bad argument returns 2, distinct from the 1 of
    // a server that could not start.
    EXPECT_EQ(runServeCommand(root.path(), 70000, "127.0.0.1"), 2);
}

}  // namespace
}  // namespace zk
