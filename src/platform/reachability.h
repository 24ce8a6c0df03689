#pragma once
// Network reachability: the device's own report of which network it is on, and
// VerifierCheck, which confirms that a known address really answers with the
// expected text (a captive portal or a dead uplink does not).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zk {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

const char* reachabilityName(NetworkReachability reachability);

// The device's own report.
class DeviceReachability {
public:
    virtual ~DeviceReachability() = default;
    virtual NetworkReachability report() const = 0;
};

// One network interface as the report sees it.
struct NetworkInterfaceInfo {
    std::string name;
    bool up = false;        // up and running
    bool loopback = false;
    bool hasAddress = false;  // an IPv4 address, or an IPv6 one beyond link-local
};

// From the machine's interfaces: reachable when a non-loopback interface is up
// with an address; carrier data when only modem-like interfaces (wwan*, rmnet*,
// ppp*, wwp*) are, local area network as soon as any other one is.
class InterfaceReachability : public DeviceReachability {
public:
    NetworkReachability report() const override;
    static std::vector<NetworkInterfaceInfo> interfaces();
    static NetworkReachability classify(const std::vector<NetworkInterfaceInfo>& interfaces);
};

// A report set from outside: the forced-report setting, tests and scenarios.
class FixedReachability : public DeviceReachability {
public:
    explicit FixedReachability(NetworkReachability value = NetworkReachability::ReachableViaLocalAreaNetwork)
        : value_(value) {}
    NetworkReachability report() const override { return value_; }
    void set(NetworkReachability value) { value_ = value; }

private:
    NetworkReachability value_;
};

// The interface report, or a fixed one when the setting forces it.
std::shared_ptr<DeviceReachability> makeDeviceReachability(std::optional<NetworkReachability> forced);

enum class VerifierStatus { Offline, PendingVerification, Error, Mismatch, Verified };

const char* verifierStatusName(VerifierStatus status);

// Defaults of the verifier settings; the content server answers this path.
inline constexpr const char* kDefaultVerifierPath = "/reachability.txt";
inline constexpr const char* kDefaultVerifierBody = "zarvik-content-ok";

struct VerifierOptions {
    std::string url;           // the known address
    std::string expectedBody;  // compared byte for byte with the answer
    double timeoutSeconds = 10;
    int maxRedirects = 5;
    std::string caBundlePath;  // empty = the system's store
};

// Runs the verification GET on a worker thread. The status and the
// status-changed callback belong to the frame loop: results are posted there
// and applied when it drains, and every call must come from that thread.
class VerifierCheck {
public:
    VerifierCheck(std::shared_ptr<DeviceReachability> device, VerifierOptions options);
    ~VerifierCheck();  // a running request is abandoned; its result is never applied
    VerifierCheck(const VerifierCheck&) = delete;
    VerifierCheck& operator=(const VerifierCheck&) = delete;

    // PendingVerification until the first check has an answer.
    VerifierStatus status() const;
    // Called (on the frame loop, posted) whenever the status changes.
    void setStatusChangedCallback(std::function<void(VerifierStatus)> callback);

    // Starts a new verification: Offline at once when the device reports no
    // network, otherwise PendingVerification until the answer is in. An answer
    // of an earlier check that arrives later is ignored.
    void recheck();

    // Holds the status at a value, ignoring checks, until cleared (which rechecks).
    void forceStatus(VerifierStatus status);
    void clearForcedStatus();

private:
    struct Shared;
    void setStatus(VerifierStatus status);

    std::shared_ptr<DeviceReachability> device_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zk
