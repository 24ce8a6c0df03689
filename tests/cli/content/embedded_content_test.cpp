/*
 * Serves content folders over HTTP from inside the test process and checks that the application
 * can be pointed at them. A test gets a server from EmbeddedContent, copies its address into the
 * shared settings, then fetches files with a plain HTTP client or runs the application's own
 * verifier against it. Settings, Defines, the content folder override and the main thread queue
 * are process-wide, so they are put back after each test. Failure paths are read through the error
 * string and an empty result.
 */
#include "cli/embedded_content.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/defines.h"
#include "platform/main_thread.h"
#include "platform/reachability.h"
#include "platform/settings.h"
#include "test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class EmbeddedContentTest : public ::testing::Test {
protected:
    // Pointing the application at a store writes to process-wide state, so without these resets a
    // later test would start with this test's addresses, folder override or queued callbacks.
    void TearDown() override {
        setSettings(Settings::defaults());
        Defines::ResetClassValues();
        EmbeddedContent::setContentDirOverride(std::nullopt);
        MainThreadQueue::instance().clear();
    }

    // Runs a real verification against the settings' verifier address, draining the frame
    // loop's queue until it has an answer.
    static VerifierStatus verifyAgainstSettings() {
        VerifierOptions options;
        options.url = settings().verifierAddress();
        options.expectedBody = settings().verifierExpectedBody;
        options.timeoutSeconds = 5;
        // The check gets a fixed reachability object, so its outcome rests on the HTTP answer and
        // not on the machine's own network.
        VerifierCheck check(std::make_shared<FixedReachability>(), options);
        check.recheck();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The answer arrives through the main thread queue, so the status stays pending unless
        // this loop drains it. The 10 s limit is twice the request timeout; a check that never
        // answers returns PendingVerification and fails the caller's comparison.
        while (check.status() == VerifierStatus::PendingVerification && std::chrono::steady_clock::now() < end) {
            MainThreadQueue::instance().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return check.status();
    }

    // Trailing slashes are cut from the base because the path brings its own: "host/" keeps 4
    // characters and becomes "host". A status of -1 means no HTTP response came at all, which
    // differs from an error status such as 404.
    static std::string get(const std::string& base, const std::string& path, int* status) {
        httplib::Client client(base.substr(0, base.find_last_not_of('/') + 1));
        auto res = client.Get(path);
        *status = res ? res->status : -1;
        return res ? res->body : std::string();
    }

    TempDir dir;
    test::LogCapture logs;
};

TEST_F(EmbeddedContentTest, PointsTheApplicationAtItsStoreAndTheVerifierVerifies) {
    test::writeFile(dir / "Zarvik/version1/Android/zv_x", "bundle bytes");
    std::string error;
    auto content = EmbeddedContent::serve(dir.path(), &error);
    ASSERT_TRUE(content) << error;
    content->pointApplicationHere();

    EXPECT_EQ(settings().contentStoreAddress, content->storeAddress());
    // The store address ends in a slash, so the folder name is appended directly.
    EXPECT_EQ(Defines::defaultURL, content->storeAddress() + "Zarvik/");
    EXPECT_EQ(Defines::contentURL, content->storeAddress() + "Zarvik/");  // re-derived by the next Defines
    int status = 0;
    EXPECT_EQ(get(content->storeAddress(), "/Zarvik/version1/Android/zv_x", &status), "bundle bytes");
    EXPECT_EQ(status, 200);
    // The application's own verifier, with the settings' address and answer, verifies this store.
    EXPECT_EQ(verifyAgainstSettings(), VerifierStatus::Verified);
}

TEST_F(EmbeddedContentTest, VerifierAnswerFollowsTheSettings) {
    std::string error;
    // Set before serving, so the server's answer and the verifier's expectation both come from
    // this value.
    ASSERT_TRUE(settings().set("verifierExpectedBody", "answer-from-settings", &error));
    auto content = EmbeddedContent::serve(dir.path(), &error);
    ASSERT_TRUE(content) << error;
    content->pointApplicationHere();
    int status = 0;
    EXPECT_EQ(get(content->storeAddress(), "/Zarvik/reachability.txt", &status), "answer-from-settings");
    EXPECT_EQ(verifyAgainstSettings(), VerifierStatus::Verified);

    // A verifier address on another host is not this server's to answer.
    ASSERT_TRUE(settings().set("verifierUrl", "https://elsewhere.example.org/ok.txt", &error));
    EXPECT_TRUE(contentServerOptionsFromSettings().verifierPath.empty());
}

TEST_F(EmbeddedContentTest, MissingFolderIsServedAsAnEmptyStore) {
    std::string error;
    // None of the three nested folders exists yet; serving creates them all.
    auto content = EmbeddedContent::serve(dir / "not/yet/there", &error);
    ASSERT_TRUE(content) << error;
    EXPECT_TRUE(fs::is_directory(dir / "not/yet/there"));
    int status = 0;
    get(content->storeAddress(), "/Zarvik/version1/Android/zv_demo", &status);
    // A 404 proves that the server answered; a dead server would give -1.
    EXPECT_EQ(status, 404);
}

TEST_F(EmbeddedContentTest, PacksProductsBeforeServingAndNamesABrokenOne) {
    const fs::path products = test::sourceDir() / "tests/scenarios/network/products";
    std::string error;
    auto content = EmbeddedContent::packAndServe(products, dir / "store", &error);
    ASSERT_TRUE(content) << error;
    // file_size throws when the file is absent, so this line checks both that the bundle exists
    // and that it is of a plausible size.
    EXPECT_GT(fs::file_size(dir / "store/Zarvik/version1/Android/zv_net_test"), 90000u);

    auto broken = EmbeddedContent::packAndServe(test::sourceDir() / "tests/cli/content/fixtures/broken_products", dir / "other", &error);
    EXPECT_FALSE(broken);
    EXPECT_NE(error.find("cannot pack zv_broken"), std::string::npos) << error;
    // The error names the product that failed and leaves out the one beside it that packs.
    EXPECT_EQ(error.find("zv_fine"), std::string::npos) << error;

    EXPECT_FALSE(EmbeddedContent::packAndServe(dir / "absent", dir / "third", &error));
    EXPECT_NE(error.find("no products folder"), std::string::npos) << error;
}

TEST_F(EmbeddedContentTest, BuiltContentFolderCanBeOverridden) {
    EmbeddedContent::setContentDirOverride(dir / "packed");
    EXPECT_EQ(EmbeddedContent::builtContentDir(), dir / "packed");
    std::string error;
    // An override that names no folder is an error, not an empty store.
    EXPECT_FALSE(EmbeddedContent::forBuild(dir / "scratch", &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

    // Writing the bundle also creates the override folder, so the call that failed above now
    // succeeds. The folder is served in place, and the scratch path does not become the root.
    test::writeFile(dir / "packed/Zarvik/version1/Android/zv_y", "y");
    auto content = EmbeddedContent::forBuild(dir / "scratch", &error);
    ASSERT_TRUE(content) << error;
    EXPECT_EQ(content->root(), dir / "packed");
}

TEST_F(EmbeddedContentTest, RefusingAddressRefusesEveryConnection) {
    RefusingAddress refusing;
    int status = 0;
    get(refusing.storeAddress(), "/Zarvik/version1/Android/zv_demo", &status);
    EXPECT_EQ(status, -1);
    std::string error;
    // The address is well formed, so pointing at it succeeds; the refusal shows up later, when the
    // verifier connects and ends in Error instead of staying pending.
    EXPECT_TRUE(pointApplicationAt(refusing.storeAddress(), &error)) << error;
    EXPECT_EQ(verifyAgainstSettings(), VerifierStatus::Error);
}

TEST_F(EmbeddedContentTest, PointingAtANonHttpAddressIsRefusedAndChangesNothing) {
    // Remembered so the last check can show that a refused address left the setting as it was.
    const std::string before = settings().contentStoreAddress;
    std::string error;
    EXPECT_FALSE(pointApplicationAt("ftp://example.org/", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(settings().contentStoreAddress, before);
}

}  // namespace
}  // namespace zk
