// VerifierCheck: the GET runs on a worker thread through a curl multi handle,
// so that destroying the check wakes and ends a request at once.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"
#include "platform/reachability.h"

namespace zk {

const char* verifierStatusName(VerifierStatus status) {
    switch (status) {
        case VerifierStatus::Offline: return "Offline";
        case VerifierStatus::PendingVerification: return "PendingVerification";
        case VerifierStatus::Error: return "Error";
        case VerifierStatus::Mismatch: return "Mismatch";
        case VerifierStatus::Verified: return "Verified";
    }
    return "Unknown";
}

namespace {

struct Answer {
    std::string body;
    size_t limit = 0;
    bool truncated = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto& answer = *static_cast<Answer*>(user);
    const size_t bytes = size * count;
    // The answer is compared, never kept: an endless one is cut off as a mismatch.
    if (answer.body.size() + bytes > answer.limit) {
        answer.truncated = true;
        // Returning fewer bytes than were handed in makes curl abort the transfer with a write
        // error.
        return 0;
    }
    answer.body.append(data, bytes);
    return bytes;
}

}  // namespace

// State shared by the frame loop and the worker. The mutex guards request and stopping; the
// frame-loop fields have no lock, so the worker must touch them only through a posted function.
struct VerifierCheck::Shared {
    // Frame-loop side.
    VerifierStatus status = VerifierStatus::PendingVerification;
    std::function<void(VerifierStatus)> callback;
    std::optional<VerifierStatus> forced;
    // Number of the latest check. An answer carrying an older number is stale and gets dropped.
    uint64_t generation = 0;
    bool alive = true;

    // Worker side.
    VerifierOptions options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    // One slot, not a queue: if checks 5 and 6 are asked for while 4 is running, 6 overwrites 5
    // and is the next to run.
    std::optional<uint64_t> request;
    bool stopping = false;
    std::thread thread;

    void run(const std::weak_ptr<Shared>& self);
    VerifierStatus verify();
};

VerifierStatus VerifierCheck::Shared::verify() {
    Answer answer;
    // For the 17-byte default body the limit is 4113: an answer of that size is still collected,
    // one byte more cuts it off.
    answer.limit = options.expectedBody.size() + 4096;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, options.url.c_str());
    // Keeps curl from using signals for timeouts, which does not work well with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundlePath.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caBundlePath.c_str());
    // Covers the whole transfer, not just connecting; 10 seconds becomes 10000 ms, and running out
    // ends as Error.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutSeconds * 1000));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);

    curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            // No completion message can be expected after this, so a failure code is put in by
            // hand and ends as Error below.
            result = CURLE_FAILED_INIT;
            break;
        }
        int pending = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
            // The code is copied out because the message does not survive removal of the handle.
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        if (result) break;
        // Returns on socket activity, on the destructor's wakeup or after 200 ms at the latest,
        // and then stopping is read again.
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    long httpStatus = 0;
    // Must be read before the handle is cleaned up; it stays 0 when no response came.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);

    // Tested before the curl result, since cutting the answer off makes that result a write error.
    // An oversized page with status 200 is thus a Mismatch, with status 500 an Error.
    if (answer.truncated) return httpStatus >= 200 && httpStatus < 300 ? VerifierStatus::Mismatch : VerifierStatus::Error;
    if (!result || *result != CURLE_OK) return VerifierStatus::Error;
    if (httpStatus < 200 || httpStatus >= 300) return VerifierStatus::Error;
    // Nothing is trimmed: the expected text followed by a newline is a Mismatch.
    return answer.body == options.expectedBody ? VerifierStatus::Verified : VerifierStatus::Mismatch;
}

void VerifierCheck::Shared::run(const std::weak_ptr<Shared>& weak) {
    for (;;) {
        uint64_t generation = 0;
        {
            std::unique_lock lock(mutex);
            // The predicate also catches a request or stop set before the wait began, when the
            // notification would be missed.
            wake.wait(lock, [this] { return stopping || request.has_value(); });
            if (stopping) return;
            generation = *request;
            request.reset();
        }
        const VerifierStatus answer = verify();
        {
            std::lock_guard lock(mutex);
            // A stopped verify returns Error without having an answer, so its result must not be
            // posted.
            if (stopping) return;
        }
        postToMainThread([weak, generation, answer] {
            // The local shared_ptr keeps the state, and the callback being run, alive even if that
            // callback destroys the VerifierCheck.
            auto shared = weak.lock();
            if (!shared || !shared->alive || shared->forced || shared->generation != generation) return;
            if (shared->status == answer) return;
            shared->status = answer;
            if (shared->callback) shared->callback(answer);
        });
    }
}

VerifierCheck::VerifierCheck(std::shared_ptr<DeviceReachability> device, VerifierOptions options)
    : device_(std::move(device)), shared_(std::make_shared<Shared>()) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_->options = std::move(options);
    shared_->multi = curl_multi_init();
    // The worker holds a raw pointer (the destructor joins it before the state
    // can go) and a weak one for the answers it posts, which may outlive us.
    Shared* raw = shared_.get();
    // The thread starts last because it reads options and multi without a lock.
    shared_->thread = std::thread([raw, weak = std::weak_ptr<Shared>(shared_)] { raw->run(weak); });
}

VerifierCheck::~VerifierCheck() {
    shared_->alive = false;
    {
        std::lock_guard lock(shared_->mutex);
        // The flag is set before both wakeups: notify_all reaches an idle worker,
        // curl_multi_wakeup one waiting in a transfer. The multi handle may be freed only after
        // the join.
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    curl_multi_wakeup(shared_->multi);
    shared_->thread.join();
    curl_multi_cleanup(shared_->multi);
}

VerifierStatus VerifierCheck::status() const { return shared_->status; }

void VerifierCheck::setStatusChangedCallback(std::function<void(VerifierStatus)> callback) {
    shared_->callback = std::move(callback);
}

void VerifierCheck::setStatus(VerifierStatus status) {
    if (shared_->status == status) return;
    // The status changes at once but the callback comes later, so by then status() may already be
    // newer than the value passed to it.
    shared_->status = status;
    std::weak_ptr<Shared> weak = shared_;
    postToMainThread([weak, status] {
        auto shared = weak.lock();
        if (shared && shared->alive && shared->callback) shared->callback(status);
    });
}

void VerifierCheck::recheck() {
    if (shared_->forced) return;
    // Counted up even when the result is Offline, so that a request still running cannot overwrite
    // it.
    ++shared_->generation;
    if (device_->report() == NetworkReachability::NotReachable) {
        setStatus(VerifierStatus::Offline);
        return;
    }
    setStatus(VerifierStatus::PendingVerification);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->request = shared_->generation;
    }
    shared_->wake.notify_one();
}

void VerifierCheck::forceStatus(VerifierStatus status) {
    shared_->forced = status;
    // A running request is not stopped; the new number makes its answer stale.
    ++shared_->generation;
    setStatus(status);
}

void VerifierCheck::clearForcedStatus() {
    if (!shared_->forced) return;
    // Must be emptied first, or recheck would return without doing anything.
    shared_->forced.reset();
    recheck();
}

}  // namespace zk
