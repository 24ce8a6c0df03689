#pragma once
// Waiting in a test for what the platform posts to the frame-loop queue (download and
// reachability completions) when no World runs the frame loop.

#include <chrono>
#include <thread>

#include "platform/main_thread.h"

namespace zk::test {

// Drains the frame-loop queue, as the frame loop would, until pred holds; false when it still
// does not after timeoutSeconds of real time.
template <class Pred>
bool pumpUntil(Pred pred, double timeoutSeconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        MainThreadQueue::instance().drain();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MainThreadQueue::instance().drain();
    return pred();
}

}  // namespace zk::test
