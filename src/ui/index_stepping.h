#pragma once
// The index rules shared by the sequenced lists: stepping with wrap-around and the
// random draw, which never selects the last element of a list of two or more.

namespace zk::sequence {

inline int next(int current, int count) {
    int i = current + 1;
    return i > count - 1 ? 0 : i;
}

inline int previous(int current, int count) {
    int i = current - 1;
    return i < 0 ? count - 1 : i;
}

// Uniform over 0 .. count - 2 (the upper end of the range excludes count - 1); 0 for one element.
int random(int count);

}  // namespace zk::sequence
