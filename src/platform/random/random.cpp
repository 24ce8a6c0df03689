#include "platform/random.h"

#include <mutex>
#include <random>

namespace zk {

namespace {
struct Generator {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
};
Generator& generator() {
    static Generator g;
    return g;
}
}  // namespace

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    auto& g = generator();
    std::lock_guard lock(g.mutex);
    // Drawn by hand rather than with uniform_int_distribution, whose sequence differs between
    // standard libraries: a seeded scenario must draw the same numbers everywhere.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
    std::uint64_t r;
    do {
        r = g.engine();
    } while (r >= limit);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(r % span));
}

void Random::seed(std::uint32_t value) {
    auto& g = generator();
    std::lock_guard lock(g.mutex);
    g.engine.seed(value);
}

}  // namespace zk
