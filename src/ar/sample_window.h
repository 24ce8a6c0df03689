#pragma once
// A first-in first-out window of the last N samples, stored in a ring allocated once so
// that taking a sample never allocates.

#include <cstddef>
#include <vector>

namespace zk {

template <class T>
class SampleWindow {
public:
    // Allocates room for `capacity` samples and empties the window.
    void reset(std::size_t capacity) {
        slots_.assign(capacity, T{});
        head_ = 0;
        count_ = 0;
    }

    std::size_t capacity() const { return slots_.size(); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // i = 0 is the oldest sample.
    const T& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    const T& oldest() const { return (*this)[0]; }

    // Forgets every sample and keeps the room.
    void clear() {
        head_ = 0;
        count_ = 0;
    }
    void popOldest() {
        if (count_ == 0) return;
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }
    // Ignored when the window is full (the caller makes room first).
    void push(const T& value) {
        if (count_ == slots_.size()) return;
        slots_[(head_ + count_) % slots_.size()] = value;
        ++count_;
    }

    std::vector<T> toVector() const {
        std::vector<T> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) out.push_back((*this)[i]);
        return out;
    }

private:
    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace zk
