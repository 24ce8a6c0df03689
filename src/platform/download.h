#pragma once
// LargeFileDownload: the large-file downloader. An instance runs its queued
// transfers (URL to local path) one at a time, in queue order, on its own worker
// thread. Progress and completion events are process-wide: each one reaches every
// subscriber, whichever instance produced it, and only ever on the frame loop
// (they are posted to MainThreadQueue).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zk {

enum class TransferStatus { COMPLETED = 0, CANCELLED = 1, FAILED = 2, PROGRESS = 3 };

const char* transferStatusName(TransferStatus status);

struct TransferEvent {
    int64_t bytesReceived = 0;
    int64_t totalBytes = 0;  // as announced by the server; 0 while unknown
    int32_t percent = 0;     // 0..100; 0 while the total is unknown
    std::string fileUrl;     // exactly as queued
    std::string savePath;    // exactly as queued
    std::optional<std::string> error;
    TransferStatus status = TransferStatus::PROGRESS;
};

struct DownloadOptions {
    // A transfer that receives nothing for this long fails (also while connecting).
    double stallTimeoutSeconds = 30;
    // A body larger than this (announced or received) fails the transfer.
    int64_t maxBytes = int64_t{1024} << 20;
    // A transfer slower than lowSpeedBytesPerSecond over lowSpeedSeconds fails; 0 = no limit.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 30;
    // A body that has neither a Content-Length nor a chunked or HTTP/2 framing ends when the
    // connection closes, so a cut-off body cannot be told from a whole one: refuse it.
    bool requireCheckableLength = true;
    int maxRedirects = 5;
    // Least time between two progress events of one transfer.
    double progressIntervalSeconds = 0.1;
    // Certificate authorities for HTTPS; empty = the system's default store.
    std::string caBundlePath;
};

using SubscriptionId = uint64_t;

// Sees the body of one transfer as it is written, on the download's worker thread, so that
// a file can be checked while it arrives instead of being read again afterwards.
class BodyObserver {
public:
    virtual ~BodyObserver() = default;
    // Each piece of the body, in order, as it is written to the temporary file.
    virtual void onBytes(const char* data, std::size_t size) = 0;
    // The body is complete and its temporary file closed, not yet renamed onto the target.
    virtual void onComplete(const std::filesystem::path& temporary) = 0;
    // The file was renamed onto its target; called before the completion event is posted.
    virtual void onArrived(const std::filesystem::path& target) = 0;
};

class LargeFileDownload {
public:
    explicit LargeFileDownload(DownloadOptions options = {});
    // Cancels the running transfer, drops the queue and joins the worker.
    ~LargeFileDownload();
    LargeFileDownload(const LargeFileDownload&) = delete;
    LargeFileDownload& operator=(const LargeFileDownload&) = delete;

    // Adds a transfer of url to savePath at the end of the queue. The file is
    // written beside savePath under a temporary name and renamed onto savePath
    // only when complete; the folder of savePath must exist.
    // An observer, when given, sees the body as it arrives (it hears of nothing else: a
    // transfer that fails or is cancelled just ends without onComplete).
    void queue(const std::string& url, const std::string& savePath, std::shared_ptr<BodyObserver> observer = nullptr);
    // Empties the queue (those transfers send no events) and cancels the running
    // transfer, which ends with a CANCELLED completion event.
    void cancelAll();
    // True while a transfer is queued or running.
    bool busy() const;

    // Completion events carry COMPLETED, CANCELLED or FAILED. Subscribe and
    // unsubscribe on the frame loop (also from inside a callback); once
    // unsubscribe returns, that callback is never called again, not even for
    // events already posted.
    static SubscriptionId subscribeProgress(std::function<void(const TransferEvent&)> callback);
    static SubscriptionId subscribeCompletion(std::function<void(const TransferEvent&)> callback);
    static void unsubscribe(SubscriptionId id);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace zk
