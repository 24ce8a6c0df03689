// The scenario keys of the network: where the content comes from ("content_server") and
// what the device and the reachability verifier report ("network", as a start key and as
// a step that changes either during the run).

#include <cstdlib>

#include "cli/application.h"
#include "cli/embedded_content.h"
#include "cli/scenario.h"
#include "platform/reachability.h"
#include "platform/reachability_verifier.h"
#include "platform/services.h"

namespace zk {

using nlohmann::json;

namespace {

// What the network keys set up for one run; the Services own it, so the content server
// stops and the refused port is given back when the application ends.
struct RunNetwork {
    std::unique_ptr<EmbeddedContent> content;
    std::unique_ptr<RefusingAddress> refusing;
    std::shared_ptr<FixedReachability> device;
};

RunNetwork& runNetwork() {
    if (auto* existing = Services::get<RunNetwork>()) return *existing;
    auto made = std::make_shared<RunNetwork>();
    Services::set<RunNetwork>(made);
    return *made;
}

// A new folder below the run's data folder for packed content.
std::filesystem::path scratchFolder(ScenarioRun& run) {
    std::string templ = (run.dataDir() / "content-store-XXXXXX").string();
    std::error_code ec;
    std::filesystem::create_directories(run.dataDir(), ec);
    if (!::mkdtemp(templ.data())) throw ScenarioFormatError("content_server: cannot create a folder in " + run.dataDir().string());
    return templ;
}

void serveContent(std::unique_ptr<EmbeddedContent> content, const std::string& error) {
    if (!content) throw ScenarioFormatError("content_server: " + error);
    content->pointApplicationHere();
    runNetwork().content = std::move(content);
}

void startContentServer(ScenarioRun& run, const json& value) {
    std::string error;
    if (value.is_object()) {
        if (value.size() != 1 || !value.contains("products") || !value["products"].is_string())
            throw ScenarioFormatError("content_server: the object form is {\"products\": FOLDER}");
        const auto products = run.scenarioDir() / value["products"].get<std::string>();
        std::error_code ec;
        if (!std::filesystem::is_directory(products, ec))
            throw ScenarioFormatError("content_server: no products folder " + products.string());
        serveContent(EmbeddedContent::packAndServe(products, scratchFolder(run), &error), error);
        return;
    }
    if (!value.is_string())
        throw ScenarioFormatError("content_server is \"embedded\", \"none\", a base URL or {\"products\": FOLDER}");
    const std::string word = value.get<std::string>();
    if (word == "embedded") {
        // The scratch folder is made only when the build's bundles are missing and must be packed here.
        serveContent(EmbeddedContent::forBuild(run.dataDir() / "content-store", &error), error);
    } else if (word == "none") {
        try {
            runNetwork().refusing = std::make_unique<RefusingAddress>();
        } catch (const std::exception& e) {
            throw ScenarioFormatError(std::string("content_server: ") + e.what());
        }
        pointApplicationAt(runNetwork().refusing->storeAddress(), nullptr);
    } else if (!pointApplicationAt(word, &error)) {
        throw ScenarioFormatError("content_server \"" + word + "\": " + error +
                                  " (or \"embedded\", \"none\", {\"products\": FOLDER})");
    }
}

struct NetworkValues {
    std::optional<NetworkReachability> device;
    std::optional<VerifierStatus> verifier;
};

NetworkValues parseNetwork(const json& value, const char* where) {
    const std::string form = std::string(where) +
                             " is {\"device\": \"none\"|\"data\"|\"wifi\", \"verifier\": "
                             "\"offline\"|\"pending\"|\"error\"|\"mismatch\"|\"verified\"}";
    if (!value.is_object()) throw ScenarioFormatError(form);
    NetworkValues values;
    for (auto& [key, v] : value.items()) {
        if (key == "device") {
            values.device = v.is_string() ? reachabilityFromWord(v.get<std::string>()) : std::nullopt;
            if (!values.device) throw ScenarioFormatError(std::string(where) + ": device " + v.dump() + " is not \"none\", \"data\" or \"wifi\"");
        } else if (key == "verifier") {
            values.verifier = v.is_string() ? verifierStatusFromWord(v.get<std::string>()) : std::nullopt;
            if (!values.verifier)
                throw ScenarioFormatError(std::string(where) + ": verifier " + v.dump() +
                                          " is not \"offline\", \"pending\", \"error\", \"mismatch\" or \"verified\"");
        } else {
            throw ScenarioFormatError(std::string(where) + ": unknown key \"" + key + "\"; " + form);
        }
    }
    return values;
}

// The device report and the verifier status of the run, before the start scene loads.
// The report object stays the same for the whole run: verifiers hold on to it.
void startNetwork(ScenarioRun&, const json& value) {
    NetworkValues values = parseNetwork(value, "network");
    auto device = std::make_shared<FixedReachability>(values.device.value_or(NetworkReachability::ReachableViaLocalAreaNetwork));
    Services::set<DeviceReachability>(device);
    runNetwork().device = device;
    ReachabilityVerifier::setForcedStatus(values.verifier.value_or(VerifierStatus::Verified));
}

// Changes the report or the verifier now; verifiers post their status-changed callbacks
// to the frame loop, so handlers hear of it in the next frame.
void networkStep(ScenarioRun&, const json& step) {
    NetworkValues values = parseNetwork(step["network"], "step network");
    if (!values.device && !values.verifier) throw ScenarioFormatError("step network changes \"device\", \"verifier\" or both");
    if (values.device) {
        auto& device = runNetwork().device;
        if (!device) throw ScenarioFormatError("step network: this run has no settable device report");
        device->set(*values.device);
    }
    if (values.verifier) ReachabilityVerifier::setForcedStatus(*values.verifier);
}

}  // namespace

void registerNetworkKeys() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("content_server", startContentServer);
    ext.addStartKey("network", startNetwork);
    ext.addStep("network", networkStep);
}

}  // namespace zk
