/*
 * Runs sortWithAnyComparison with random, constant and consistent comparisons: whatever the
 * answers, the vector must keep its elements, and consistent answers must sort it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "lessons/any_comparison_sort.h"
#include "platform/random.h"

namespace zk {
namespace {

// The quiz's comparison: a fresh draw every time, "greater" one time in six, never equal.
int quizComparison(int, int) { return 1 - 2 * Random::Range(0, 6); }

TEST(AnyComparisonSort, ShuffleOfManySlotsEndsWithTheSameSlots) {
    // The fixed seed repeats the same draws, so the check that the order changed cannot pass one
    // day and fail the next.
    Random::seed(11);
    std::vector<int> slots(500);
    std::iota(slots.begin(), slots.end(), 0);
    auto before = slots;
    std::size_t comparisons = 0;
    sortWithAnyComparison(slots, [&](int a, int b) {
        ++comparisons;
        return quizComparison(a, b);
    });
    // At most one comparison per pair of slots, 500 * 499 / 2 = 124750, so contradictory answers
    // cannot keep the sort running.
    EXPECT_LE(comparisons, slots.size() * (slots.size() - 1) / 2);
    EXPECT_NE(slots, before);  // it did reorder
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, before);
}

TEST(AnyComparisonSort, ComparisonsThatAlwaysSayGreaterOrSmallerStayInside) {
    std::vector<int> slots = {0, 1, 2, 3, 4, 5};
    sortWithAnyComparison(slots, [](int, int) { return 1; });
    EXPECT_EQ(slots, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    sortWithAnyComparison(slots, [](int, int) { return -1; });
    // The vector carries over from the step above: "smaller" every time moves nothing, so it stays
    // reversed.
    EXPECT_EQ(slots, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    std::vector<int> one = {7}, none;
    sortWithAnyComparison(one, [](int, int) { return 1; });
    sortWithAnyComparison(none, [](int, int) { return 1; });
    EXPECT_EQ(one, std::vector<int>{7});
}

TEST(AnyComparisonSort, ConsistentComparisonSorts) {
    std::vector<int> v = {5, 3, 9, 1, 3};
    sortWithAnyComparison(v, [](int a, int b) { return a - b; });
    EXPECT_EQ(v, (std::vector<int>{1, 3, 3, 5, 9}));
}

}  // namespace
}  // namespace zk
