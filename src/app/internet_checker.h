#pragma once
// InternetChecker: turns the device's reachability report and the scene's
// ReachabilityVerifier status into one status word: "Offline", "Pending", "Data" or "Wifi".

#include <string>

#include "platform/behaviour.h"

namespace zk {

class InternetChecker : public Behaviour {
public:
    std::string status;

    // Computes the word, stores it in `status` and returns it.
    std::string CheckStatus();

    static void describe(TypeBuilder<InternetChecker>& t);
};

}  // namespace zk
