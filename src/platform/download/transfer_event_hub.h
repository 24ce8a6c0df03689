#pragma once
// The process-wide list of LargeFileDownload subscribers and the delivery of
// transfer events to them on the frame loop.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/download.h"

namespace zk::download_detail {

class TransferEventHub {
public:
    static TransferEventHub& instance();

    SubscriptionId subscribe(bool completion, std::function<void(const TransferEvent&)> callback);
    void unsubscribe(SubscriptionId id);
    // Any thread: hands the event to the frame loop, which delivers it to whoever
    // is subscribed at that moment.
    void post(TransferEvent event);

private:
    struct Subscriber;
    void deliver(const TransferEvent& event);

    std::mutex mutex_;
    SubscriptionId nextId_ = 1;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace zk::download_detail
