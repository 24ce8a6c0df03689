// The device report's classification of interfaces, and VerifierCheck over
// real HTTP against servers on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/main_thread.h"
#include "platform/reachability.h"
#include "server/content_server.h"
#include "support/main_thread_pump.h"
#include "support/test_support.h"
#include "support_net/fault_server.h"

namespace zk {
namespace {

using test::Fault;
using test::FaultServer;

using test::pumpUntil;

TEST(InterfaceReachability, ClassifiesTheInterfacesThatAreUpWithAnAddress) {
    using R = NetworkReachability;
    // Note the order: this helper takes address before loopback, while NetworkInterfaceInfo is
    // filled with loopback before address.
    auto nic = [](const char* name, bool up = true, bool address = true, bool loopback = false) {
        return NetworkInterfaceInfo{name, up, loopback, address};
    };
    struct Case {
        std::vector<NetworkInterfaceInfo> interfaces;
        R expected;
    };
    // Interfaces that are down, without an address or loopback do not count. Of the rest, names
    // such as rmnet, wwan, ppp and wwp mean carrier data, and one usable local interface outweighs
    // them. In the last case wlan0 is down, so rmnet0 decides.
    const Case cases[] = {
        {{}, R::NotReachable},
        {{nic("lo", true, true, true)}, R::NotReachable},
        {{nic("lo", true, true, true), nic("eth0", false)}, R::NotReachable},    // down
        {{nic("wlan0", true, false)}, R::NotReachable},                         // no address
        {{nic("eth0")}, R::ReachableViaLocalAreaNetwork},
        {{nic("wlan0")}, R::ReachableViaLocalAreaNetwork},
        {{nic("rmnet_data0")}, R::ReachableViaCarrierDataNetwork},
        {{nic("wwan0")}, R::ReachableViaCarrierDataNetwork},
        {{nic("ppp0")}, R::ReachableViaCarrierDataNetwork},
        {{nic("wwp0s20u4")}, R::ReachableViaCarrierDataNetwork},
        {{nic("rmnet0"), nic("wlan0")}, R::ReachableViaLocalAreaNetwork},  // the local network wins
        {{nic("rmnet0"), nic("wlan0", false)}, R::ReachableViaCarrierDataNetwork},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const auto& i : c.interfaces) names += i.name + " ";
        EXPECT_EQ(InterfaceReachability::classify(c.interfaces), c.expected) << names;
    }
}

// Reads the real machine, so it needs a loopback interface named "lo", as on Linux. The final
// check compares with classify() instead of a fixed value, since the other interfaces differ
// between machines.
TEST(InterfaceReachability, ReadsTheMachinesInterfaces) {
    const auto interfaces = InterfaceReachability::interfaces();
    const auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.name == "lo"; });
    ASSERT_NE(lo, interfaces.end());
    EXPECT_TRUE(lo->loopback);
    EXPECT_TRUE(lo->hasAddress);
    EXPECT_EQ(InterfaceReachability().report(), InterfaceReachability::classify(interfaces));
}

TEST(DeviceReachability, TheSettingForcesTheReport) {
    EXPECT_EQ(makeDeviceReachability(NetworkReachability::ReachableViaCarrierDataNetwork)->report(),
              NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(makeDeviceReachability(NetworkReachability::NotReachable)->report(), NetworkReachability::NotReachable);
    // Without a setting the report must come from the interfaces; the cast gives null for any
    // other type. The temporary lives until the end of the statement, so the raw pointer is valid
    // during the check.
    EXPECT_NE(dynamic_cast<InterfaceReachability*>(makeDeviceReachability(std::nullopt).get()), nullptr);
    EXPECT_STREQ(reachabilityName(NetworkReachability::ReachableViaLocalAreaNetwork), "ReachableViaLocalAreaNetwork");
    EXPECT_STREQ(verifierStatusName(VerifierStatus::PendingVerification), "PendingVerification");
}

// One scenario: what the device reports, how the server behaves and what it serves, then the
// status and number of requests that must follow.
struct VerifierCase {
    const char* name;
    NetworkReachability device;
    Fault fault;
    std::string served;
    VerifierStatus expected;
    int requests;
};

class VerifierOutcomes : public ::testing::TestWithParam<VerifierCase> {};

TEST_P(VerifierOutcomes, ComparesTheAnswerOfTheKnownAddress) {
    const VerifierCase& c = GetParam();
    // Declared before the check, so the server outlives it and is still there when the check is
    // destroyed.
    FaultServer server;
    server.setBody(c.served);
    server.setFault(c.fault);
    // The queue is one instance for the whole process; work left by an earlier test would
    // otherwise run inside this one.
    MainThreadQueue::instance().drain();
    VerifierCheck check(std::make_shared<FixedReachability>(c.device),
                        VerifierOptions{server.url("/reachability.txt"), "zarvik-content-ok"});
    std::vector<VerifierStatus> seen;
    std::vector<std::thread::id> threads;
    check.setStatusChangedCallback([&](VerifierStatus s) {
        seen.push_back(s);
        threads.push_back(std::this_thread::get_id());
    });
    // Construction alone settles nothing; it takes recheck() to start the request.
    EXPECT_EQ(check.status(), VerifierStatus::PendingVerification);
    check.recheck();
    // The outcome is delivered through the main thread queue, so waiting without pumping would
    // never see it.
    ASSERT_TRUE(pumpUntil([&] { return check.status() != VerifierStatus::PendingVerification; }));
    EXPECT_EQ(check.status(), c.expected);
    // Exactly one callback: the pending status was there from the start and is not reported as a
    // change. The loop below checks that callbacks run on the thread that pumps.
    EXPECT_EQ(seen, std::vector<VerifierStatus>{c.expected});
    EXPECT_EQ(server.requestCount(), c.requests);
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// An answer that arrives but differs is a Mismatch, even at 1 << 20 = 1048576 bytes, while a
// failed exchange is an Error. "Dropped" serves the right text but cuts it off, so it must not
// count as Verified or Mismatch. "DeviceOffline" would match if asked, yet expects 0 requests
// because the device's report is looked at first. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Verifier, VerifierOutcomes,
    ::testing::Values(
        VerifierCase{"Verified", NetworkReachability::ReachableViaLocalAreaNetwork, Fault::None, "zarvik-content-ok",
                     VerifierStatus::Verified, 1},
        VerifierCase{"Mismatch", NetworkReachability::ReachableViaCarrierDataNetwork, Fault::None,
                     "<html>captive portal login</html>", VerifierStatus::Mismatch, 1},
        VerifierCase{"OversizedAnswer", NetworkReachability::ReachableViaLocalAreaNetwork, Fault::None,
                     std::string(1 << 20, 'z'), VerifierStatus::Mismatch, 1},
        VerifierCase{"NotFound", NetworkReachability::ReachableViaLocalAreaNetwork, Fault::NotFound, "",
                     VerifierStatus::Error, 1},
        VerifierCase{"ServerError", NetworkReachability::ReachableViaLocalAreaNetwork, Fault::ServerError, "",
                     VerifierStatus::Error, 1},
        VerifierCase{"Dropped", NetworkReachability::ReachableViaLocalAreaNetwork, Fault::DropMidBody,
                     "zarvik-content-ok", VerifierStatus::Error, 1},
        VerifierCase{"DeviceOffline", NetworkReachability::NotReachable, Fault::None, "zarvik-content-ok",
                     VerifierStatus::Offline, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerifierCheck, UnansweredAddressIsAnError) {
    int port = 0;
    {
        // Started just to obtain a port; leaving the scope shuts the server down, so nothing is
        // expected to listen there when the check connects.
        FaultServer gone;
        port = gone.port();
    }
    VerifierCheck check(std::make_shared<FixedReachability>(),
                        VerifierOptions{"http://127.0.0.1:" + std::to_string(port) + "/x", "ok"});
    check.recheck();
    ASSERT_TRUE(pumpUntil([&] { return check.status() != VerifierStatus::PendingVerification; }));
    EXPECT_EQ(check.status(), VerifierStatus::Error);
}

TEST(VerifierCheck, ForcedStatusHoldsUntilClearedAndLateAnswersAreIgnored) {
    FaultServer server;
    server.setBody("zarvik-content-ok");
    server.setFault(Fault::Trickle);
    // The answer must be slow enough for forceStatus() to come first, yet finish well inside the
    // 0.6 s pumped below.
    server.setTrickle(4, 50);  // about 0.25 s for the answer
    MainThreadQueue::instance().drain();
    auto device = std::make_shared<FixedReachability>();
    VerifierCheck check(device, VerifierOptions{server.url("/r"), "zarvik-content-ok"});
    std::vector<VerifierStatus> seen;
    check.setStatusChangedCallback([&](VerifierStatus s) { seen.push_back(s); });

    check.recheck();
    check.forceStatus(VerifierStatus::Mismatch);
    check.recheck();  // does nothing while forced
    EXPECT_EQ(check.status(), VerifierStatus::Mismatch);
    // The condition never holds, so this pumps for the full time and its result is ignored.
    pumpUntil([] { return false; }, 0.6);  // the answer of the first check arrives meanwhile
    EXPECT_EQ(check.status(), VerifierStatus::Mismatch);
    EXPECT_EQ(server.requestCount(), 1);

    // Set before the force is cleared, because clearing starts a new check by itself; no recheck()
    // is needed to reach Verified.
    server.setFault(Fault::None);
    check.clearForcedStatus();
    EXPECT_EQ(check.status(), VerifierStatus::PendingVerification);
    ASSERT_TRUE(pumpUntil([&] { return check.status() == VerifierStatus::Verified; }));
    // The initial pending status is missing because it was no change; the return to pending after
    // clearing is one.
    const std::vector<VerifierStatus> expected{VerifierStatus::Mismatch, VerifierStatus::PendingVerification,
                                               VerifierStatus::Verified};
    EXPECT_EQ(seen, expected);

    device->set(NetworkReachability::NotReachable);
    check.recheck();
    EXPECT_EQ(check.status(), VerifierStatus::Offline);  // at once, without a request
    // One request from the first check and one from clearing the force; the offline recheck adds
    // none.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(VerifierCheck, DestroyedDuringARequestEndsPromptlyAndCallsNothingAfterwards) {
    FaultServer server;
    server.setBody("zarvik-content-ok");
    server.setFault(Fault::Stall);
    MainThreadQueue::instance().drain();
    // Lives outside the inner scope, so a callback that wrongly ran after destruction would still
    // count into a valid variable.
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        VerifierCheck check(std::make_shared<FixedReachability>(), VerifierOptions{server.url("/r"), "x"});
        check.setStatusChangedCallback([&](VerifierStatus) { ++calls; });
        check.forceStatus(VerifierStatus::Verified);  // posts a callback that must not run
        check.clearForcedStatus();
        // Gives the request started by clearing the force time to reach the stalled server. The
        // queue is not pumped here, so the posted callbacks are still waiting when the check is
        // destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The limit includes the 100 ms sleep, leaving about 500 ms for the destructor: it has to
    // abandon the stalled request, not wait for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    // Runs whatever is still queued; work posted by the destroyed check must no longer reach the
    // callback.
    MainThreadQueue::instance().drain();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zk
