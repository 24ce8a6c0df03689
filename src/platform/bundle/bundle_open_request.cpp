/*
 * Opens a bundle on a worker thread while the caller polls for progress and the result. The worker
 * writes bundle_ before it sets done_, and bundle() checks isDone() first, so the pointer needs no
 * lock.
 */
#include "platform/bundle.h"

namespace zk {

std::shared_ptr<BundleOpenRequest> BundleOpenRequest::start(const std::filesystem::path& path) {
    std::shared_ptr<BundleOpenRequest> request(new BundleOpenRequest());
    // The worker uses the raw pointer only: the destructor joins it before the members go.
    BundleOpenRequest* self = request.get();
    request->worker_ = std::thread([self, path] {
        auto bundle = ContentBundle::openSync(path, [self](uint64_t done, uint64_t total) {
            float fraction = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
            self->progress_.store(fraction, std::memory_order_release);
            // Returning false makes openSync give up with a null bundle. The destructor's join
            // therefore waits until the next progress call, not for the whole archive.
            return !self->abandon_.load(std::memory_order_acquire);
        });
        self->bundle_ = std::move(bundle);
        self->progress_.store(1.0f, std::memory_order_release);
        self->done_.store(true, std::memory_order_release);
        self->done_.notify_all();
    });
    return request;
}

BundleOpenRequest::~BundleOpenRequest() {
    abandon_.store(true, std::memory_order_release);
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<ContentBundle> BundleOpenRequest::bundle() const {
    if (!isDone()) return nullptr;
    return bundle_;
}

}  // namespace zk
