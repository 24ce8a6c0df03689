/*
 * Keeps device requests in the order they were made, repeats included, and answers queries by
 * scanning the whole list for an exact match of the kind.
 */
#include "platform/device.h"

#include <algorithm>

namespace zk {

void DeviceLog::record(std::string kind, std::string value) { events_.push_back({std::move(kind), std::move(value)}); }

std::vector<std::string> DeviceLog::values(std::string_view kind) const {
    std::vector<std::string> out;
    for (auto& e : events_)
        if (e.kind == kind) out.push_back(e.value);
    return out;
}

std::size_t DeviceLog::count(std::string_view kind) const {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const DeviceEvent& e) { return e.kind == kind; }));
}

}  // namespace zk
