/*
 * Collects work from other threads under a mutex and runs it, in the order posted, on the thread
 * that calls drain.
 */
#include "platform/main_thread.h"

namespace zk {

MainThreadQueue& MainThreadQueue::instance() {
    static MainThreadQueue q;
    return q;
}

void MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

std::size_t MainThreadQueue::drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping lets the work run unlocked, so it may post again; such additions wait for the
        // next drain.
        batch.swap(queue_);
    }
    for (auto& work : batch) work();
    return batch.size();
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MainThreadQueue::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

}  // namespace zk
