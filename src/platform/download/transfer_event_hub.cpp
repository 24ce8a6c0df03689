/*
 * Carries transfer events from the worker threads to callbacks on the main thread. post wraps a
 * copy of the event in a main-thread task, and deliver later picks the subscribers whose
 * completion flag matches: PROGRESS goes to one group, each other status to the other. The mutex
 * covers the list and the id counter, not the callbacks.
 */
#include "platform/download/transfer_event_hub.h"

#include <algorithm>
#include <atomic>

#include "platform/main_thread.h"

namespace zk::download_detail {

struct TransferEventHub::Subscriber {
    SubscriptionId id;
    bool completion;
    std::function<void(const TransferEvent&)> callback;
    // Cleared by unsubscribe; checked before every call, so a subscriber removed
    // by an earlier callback of the same delivery is skipped.
    std::atomic<bool> active{true};
};

TransferEventHub& TransferEventHub::instance() {
    static TransferEventHub hub;
    return hub;
}

SubscriptionId TransferEventHub::subscribe(bool completion, std::function<void(const TransferEvent&)> callback) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->completion = completion;
    subscriber->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    subscriber->id = nextId_++;
    subscribers_.push_back(subscriber);
    return subscriber->id;
}

void TransferEventHub::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(subscribers_.begin(), subscribers_.end(), [id](const auto& s) { return s->id == id; });
    if (it == subscribers_.end()) return;
    (*it)->active = false;
    subscribers_.erase(it);
}

void TransferEventHub::post(TransferEvent event) {
    postToMainThread([this, event = std::move(event)] { deliver(event); });
}

void TransferEventHub::deliver(const TransferEvent& event) {
    const bool completion = event.status != TransferStatus::PROGRESS;
    std::vector<std::shared_ptr<Subscriber>> snapshot;
    {
        // Callbacks run on a copy of the list with the mutex released, so they may subscribe or
        // unsubscribe themselves. The shared pointers keep a subscriber alive while its own
        // callback removes it.
        std::lock_guard lock(mutex_);
        snapshot = subscribers_;
    }
    for (const auto& subscriber : snapshot) {
        if (subscriber->completion == completion && subscriber->active) subscriber->callback(event);
    }
}

}  // namespace zk::download_detail
