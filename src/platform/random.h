#pragma once
// Random integers for the system: one seedable generator for the whole process,
// so a test or a scenario that sets the seed sees the same draws every run.

#include <cstdint>

namespace zk {

class Random {
public:
    // A uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // Restarts the sequence of draws.
    static void seed(std::uint32_t value);
};

}  // namespace zk
