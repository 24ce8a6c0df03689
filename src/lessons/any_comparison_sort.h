#pragma once
// An insertion sort that ends after at most n(n-1)/2 comparisons and only touches the
// list's own elements whatever the comparison answers, so it is safe with a comparison
// that is not consistent (the quiz's shuffle draws a new answer for every comparison).
// std::sort gives no such promise: an inconsistent comparison is undefined behaviour there.

#include <cstddef>
#include <utility>
#include <vector>

namespace zk {

// compare(a, b) > 0 means a goes after b.
template <class T, class Compare>
void sortWithAnyComparison(std::vector<T>& list, Compare compare) {
    for (std::size_t i = 1; i < list.size(); ++i)
        for (std::size_t j = i; j > 0 && compare(list[j - 1], list[j]) > 0; --j) std::swap(list[j - 1], list[j]);
}

}  // namespace zk
