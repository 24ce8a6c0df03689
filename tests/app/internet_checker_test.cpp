/*
 * Pins the word CheckStatus() gives for pairs of device report and verifier status, and the lines
 * it logs on the way. Both inputs are controlled: a FixedReachability registered as the
 * DeviceReachability service supplies the report, and a forced status replaces the verifier's own
 * result. A test sets what it needs of the two, calls CheckStatus() and compares the returned
 * word, the status field or the captured log.
 */
#include <gtest/gtest.h>

#include "app/internet_checker.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "shell_fixture.h"

namespace zk {
namespace {

class InternetCheckerTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        device = std::make_shared<FixedReachability>();
        // Comes after the base SetUp, which builds the application and the scene that object()
        // needs, and before the components are created.
        Services::set<DeviceReachability>(device);
        verifier = object("Verifier").addComponent<ReachabilityVerifier>();
        checker = object("Checker").addComponent<InternetChecker>();
    }
    void TearDown() override {
        // The forced status is static and would outlive this fixture, so it is cleared to keep it
        // out of later tests.
        ReachabilityVerifier::setForcedStatus(std::nullopt);
        ShellTest::TearDown();
    }

    std::shared_ptr<FixedReachability> device;
    ReachabilityVerifier* verifier = nullptr;
    InternetChecker* checker = nullptr;
};

struct Case {
    NetworkReachability device;
    VerifierStatus verifier;
    const char* word;
};

TEST_F(InternetCheckerTest, WordForEveryDeviceReportAndVerifierStatus) {
    using N = NetworkReachability;
    using V = VerifierStatus;
    // NotReachable gives "Offline" even when the verifier says Verified. The kind of network
    // matters only once verified: carrier gives "Data", local area gives "Wifi".
    const Case cases[] = {
        {N::NotReachable, V::Verified, "Offline"},
        {N::NotReachable, V::PendingVerification, "Offline"},
        {N::ReachableViaLocalAreaNetwork, V::PendingVerification, "Pending"},
        {N::ReachableViaCarrierDataNetwork, V::PendingVerification, "Pending"},
        {N::ReachableViaCarrierDataNetwork, V::Verified, "Data"},
        {N::ReachableViaLocalAreaNetwork, V::Verified, "Wifi"},
        {N::ReachableViaLocalAreaNetwork, V::Error, "Offline"},
        {N::ReachableViaLocalAreaNetwork, V::Mismatch, "Offline"},
        {N::ReachableViaLocalAreaNetwork, V::Offline, "Offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reachabilityName(c.device)) + " / " + verifierStatusName(c.verifier));
        device->set(c.device);
        ReachabilityVerifier::setForcedStatus(c.verifier);
        EXPECT_EQ(checker->CheckStatus(), c.word);
        EXPECT_EQ(checker->status, c.word);
    }
}

TEST_F(InternetCheckerTest, LogsTheReportAndTheVerifierLineTwice) {
    device->set(NetworkReachability::ReachableViaLocalAreaNetwork);
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Mismatch);
    checker->CheckStatus();
    // The whole log is compared, so an extra line or another order fails too.
    const std::vector<std::string> expected = {"ReachableViaLocalAreaNetwork", "False Mismatch", "False Mismatch"};
    EXPECT_EQ(logs.texts(), expected);
}

TEST_F(InternetCheckerTest, NoNetworkLogsOnlyTheReport) {
    device->set(NetworkReachability::NotReachable);
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);
    checker->CheckStatus();
    EXPECT_EQ(logs.texts(), std::vector<std::string>{"NotReachable"});
}

TEST_F(InternetCheckerTest, VerifiedLineNamesTheStatus) {
    // The device report stays at FixedReachability's default here. The expected lines need that
    // default to be a reachable one, since NotReachable logs only the report.
    ReachabilityVerifier::setForcedStatus(VerifierStatus::Verified);
    checker->CheckStatus();
    EXPECT_EQ(logs.count("True Verified"), 2u);
}

}  // namespace
}  // namespace zk
