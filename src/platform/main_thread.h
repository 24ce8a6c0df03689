#pragma once
// Hands work from worker threads to the frame loop. Platform backends post
// their events here; the frame loop delivers them at the start of each frame,
// in the order they were posted. Process-wide, like the events themselves.

#include <functional>
#include <mutex>
#include <vector>

namespace zk {

class MainThreadQueue {
public:
    static MainThreadQueue& instance();

    void post(std::function<void()> work);
    // Runs everything posted so far (work posted while draining waits for the next drain).
    std::size_t drain();
    std::size_t pending() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
};

inline void postToMainThread(std::function<void()> work) { MainThreadQueue::instance().post(std::move(work)); }

}  // namespace zk
