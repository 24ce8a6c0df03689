/*
 * Reads the machine's network interfaces and boils them down to one verdict: offline, carrier data
 * or local network. A report takes a fresh snapshot each time, merges it into one record per
 * interface name and hands the records to a classifier that works on the list alone. The factory
 * at the end chooses between this live report and a fixed value.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/reachability.h"

namespace zk {

const char* reachabilityName(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable: return "NotReachable";
        case NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
        case NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    return "Unknown";
}

namespace {

bool isCarrierInterface(std::string_view name) {
    static constexpr std::array<std::string_view, 4> prefixes{"wwan", "rmnet", "ppp", "wwp"};
    return std::any_of(prefixes.begin(), prefixes.end(), [name](std::string_view p) { return name.starts_with(p); });
}

}  // namespace

std::vector<NetworkInterfaceInfo> InterfaceReachability::interfaces() {
    std::vector<NetworkInterfaceInfo> result;
    ifaddrs* list = nullptr;
    // On failure the empty list goes on to classify, which turns it into NotReachable.
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives an entry per address, so eth0 with one IPv4 and one IPv6 address turns
        // up more than once; all its entries feed one record.
        auto it = std::find_if(result.begin(), result.end(), [entry](const auto& i) { return i.name == entry->ifa_name; });
        if (it == result.end()) {
            NetworkInterfaceInfo info;
            info.name = entry->ifa_name;
            info.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            info.loopback = entry->ifa_flags & IFF_LOOPBACK;
            result.push_back(info);
            // push_back may move the records, so the iterator is taken again.
            it = result.end() - 1;
        }
        const sockaddr* addr = entry->ifa_addr;
        if (!addr) continue;
        if (addr->sa_family == AF_INET) {
            it->hasAddress = true;
        } else if (addr->sa_family == AF_INET6) {
            // A link-local address alone comes with every interface that is up; it reaches nothing beyond the link.
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) it->hasAddress = true;
        }
    }
    freeifaddrs(list);
    return result;
}

NetworkReachability InterfaceReachability::classify(const std::vector<NetworkInterfaceInfo>& interfaces) {
    bool carrier = false;
    for (const auto& i : interfaces) {
        if (!i.up || i.loopback || !i.hasAddress) continue;
        // One usable non-carrier interface settles it whatever the order: with ppp0 and eth0 both
        // up and addressed, the result is local area network.
        if (!isCarrierInterface(i.name)) return NetworkReachability::ReachableViaLocalAreaNetwork;
        carrier = true;
    }
    return carrier ? NetworkReachability::ReachableViaCarrierDataNetwork : NetworkReachability::NotReachable;
}

NetworkReachability InterfaceReachability::report() const { return classify(interfaces()); }

std::shared_ptr<DeviceReachability> makeDeviceReachability(std::optional<NetworkReachability> forced) {
    if (forced) return std::make_shared<FixedReachability>(*forced);
    return std::make_shared<InterfaceReachability>();
}

}  // namespace zk
