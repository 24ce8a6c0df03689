#pragma once
// How many cores this process may run on: its CPU affinity (taskset, cgroup cpusets), not
// the machine's core count, so worker pools fit the cores actually granted.

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zk {

inline unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zk
