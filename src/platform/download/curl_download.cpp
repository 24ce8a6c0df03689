// LargeFileDownload on libcurl: one worker thread per instance drives a multi
// handle, so a cancel wakes it at once instead of waiting for the next packet.

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/download.h"
#include "platform/download/transfer_event_hub.h"

namespace zk {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using download_detail::TransferEventHub;

const char* transferStatusName(TransferStatus status) {
    switch (status) {
        case TransferStatus::COMPLETED: return "COMPLETED";
        case TransferStatus::CANCELLED: return "CANCELLED";
        case TransferStatus::FAILED: return "FAILED";
        case TransferStatus::PROGRESS: return "PROGRESS";
    }
    return "UNKNOWN";
}

namespace {

// curl_global_init has to finish before other curl calls, so each Worker passes through this flag;
// a thread that arrives during the first call waits for it.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string secondsText(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", seconds);
    return buffer;
}

// A name beside the target that no other transfer (of this or another
// process) uses, hidden so that listings of the folder do not show it.
fs::path temporaryPathFor(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    // Target dir/a.bin with process id 42 and counter 0 gives dir/.a.bin.42.0.part. Staying in the
    // target's own folder lets transfer finish with a plain rename; the counter separates workers
    // of this process, the id separates processes.
    return target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                   std::to_string(counter++) + ".part");
}

// Shares ownership of the observer, so it outlives the transfer even if the caller of queue drops
// its own pointer.
struct Job {
    std::string url;
    std::string savePath;
    std::shared_ptr<BodyObserver> observer;
};

// State of the one transfer in progress, shared with curl's callbacks.
struct TransferContext {
    CURL* easy = nullptr;
    FILE* file = nullptr;
    BodyObserver* observer = nullptr;
    TransferEvent event;
    double progressInterval = 0.1;
    // Moved on by each header line and body block; the stall check measures from here. The
    // callbacks run inside curl_multi_perform on the worker thread, so these fields need no lock.
    Clock::time_point lastActivity;
    Clock::time_point lastProgress;
    long httpStatus = 0;
    // Like tooLarge and writeFailed, set by onBody just before it returns 0. curl reports only a
    // general write error for that, so the flags carry the real reason to transfer.
    bool statusRejected = false;
    bool writeFailed = false;
    int writeErrno = 0;
    int64_t maxBytes = 0;
    bool tooLarge = false;
    bool chunked = false;  // of the response being received (a redirect's headers come first)

    // Gives -1 when the response has no Content-Length. It needs a live easy handle, so transfer
    // asks before curl_easy_cleanup.
    int64_t announcedLength() const {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length;
    }

    // With 250 of 1000 bytes received, percent is 250 * 100 / 1000 = 25. An unknown or zero length
    // leaves both total and percent at 0 and avoids a division by zero.
    void fillProgress() {
        const int64_t total = announcedLength();
        event.totalBytes = total > 0 ? total : 0;
        event.percent = total > 0 ? static_cast<int32_t>(std::clamp<int64_t>(event.bytesReceived * 100 / total, 0, 100)) : 0;
    }
};

// Only text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& ctx = *static_cast<TransferContext*>(user);
    ctx.lastActivity = Clock::now();
    const std::string_view line(data, size * count);
    // A status line opens a new response, for instance after a redirect, so what the previous one
    // said about chunking no longer holds.
    if (startsWithNoCase(line, "http/")) {
        ctx.chunked = false;
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
        // 18 is the length of "transfer-encoding:". The value may list several codings, as in "
        // gzip, Chunked", hence a search instead of a comparison.
        std::string value(line.substr(18));
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value.find("chunked") != std::string::npos) ctx.chunked = true;
    }
    return size * count;
}

// Returning 0 for a non-empty block makes curl end the transfer. Each block is checked, written,
// shown to the observer and then counted, so a refused block reaches neither the observer nor
// bytesReceived.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& ctx = *static_cast<TransferContext*>(user);
    const size_t bytes = size * count;
    const auto now = Clock::now();
    ctx.lastActivity = now;
    // Still 0 only at the first block, so the status and announced length are checked once per
    // transfer. An unknown length (-1) passes and is left to the running count below.
    if (ctx.httpStatus == 0) {
        curl_easy_getinfo(ctx.easy, CURLINFO_RESPONSE_CODE, &ctx.httpStatus);
        // An error page is not the file: stop before any of it is written.
        if (ctx.httpStatus < 200 || ctx.httpStatus >= 300) {
            ctx.statusRejected = true;
            return 0;
        }
        if (ctx.announcedLength() > ctx.maxBytes) {
            ctx.tooLarge = true;
            return 0;
        }
    }
    // Tested before the write: with a limit of 1000 and 900 bytes received, a block of 200 is
    // refused whole.
    if (ctx.event.bytesReceived + static_cast<int64_t>(bytes) > ctx.maxBytes) {
        ctx.tooLarge = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, ctx.file) != bytes) {
        ctx.writeFailed = true;
        ctx.writeErrno = errno;
        return 0;
    }
    if (ctx.observer) ctx.observer->onBytes(data, bytes);
    ctx.event.bytesReceived += static_cast<int64_t>(bytes);
    // At an interval of 0.1 this allows at most ten events a second. lastProgress begins at the
    // start of the transfer, so a download shorter than the interval posts only its final event.
    if (std::chrono::duration<double>(now - ctx.lastProgress).count() >= ctx.progressInterval) {
        ctx.lastProgress = now;
        ctx.fillProgress();
        TransferEventHub::instance().post(ctx.event);
    }
    return bytes;
}

}  // namespace

// Callers push Jobs and run takes them one at a time, so transfers of one instance never overlap.
// The mutex guards jobs, running and stopping; other threads touch multi only through
// curl_multi_wakeup while the worker thread lives.
struct LargeFileDownload::Worker {
    DownloadOptions options;
    CURLM* multi = nullptr;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool running = false;
    bool stopping = false;
    // Atomic because transfer reads it without the lock. Writers do hold the mutex, which orders a
    // cancel against the reset in run.
    std::atomic<bool> cancelCurrent{false};

    std::thread thread;

    explicit Worker(DownloadOptions opts) : options(std::move(opts)) {
        initCurlOnce();
        multi = curl_multi_init();
        thread = std::thread([this] { run(); });
    }

    // Waiting jobs are dropped without an event. Both wakeups are needed: the condition variable
    // reaches an idle worker, curl_multi_wakeup one that sits in curl_multi_poll. The join must
    // come before curl_multi_cleanup, since the thread uses multi until it ends.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
            cancelCurrent = true;
        }
        wake.notify_all();
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
                running = true;
                // Reset in the locked step that sets running: a cancel meant for the previous job
                // cannot hit this one, and one that comes later is kept.
                cancelCurrent = false;
            }
            TransferEventHub::instance().post(transfer(job));
            std::lock_guard lock(mutex);
            running = false;
        }
    }

    TransferEvent fail(TransferContext& ctx, std::string error) {
        ctx.event.status = TransferStatus::FAILED;
        ctx.event.error = std::move(error);
        return ctx.event;
    }

    // Writes to the temporary file and renames it only after the checks have passed, so a failed
    // or cancelled download leaves an existing target untouched. The returned event is the one run
    // posts as final.
    TransferEvent transfer(const Job& job) {
        TransferContext ctx;
        ctx.event.fileUrl = job.url;
        ctx.event.savePath = job.savePath;
        ctx.progressInterval = options.progressIntervalSeconds;
        ctx.maxBytes = options.maxBytes;
        ctx.observer = job.observer.get();

        const fs::path target(job.savePath);
        if (target.filename().empty()) return fail(ctx, "save path names no file: " + job.savePath);
        const fs::path temporary = temporaryPathFor(target);
        // "x": never follow or reuse something already standing at that name.
        ctx.file = std::fopen(temporary.c_str(), "wbx");
        if (!ctx.file) {
            return fail(ctx, "cannot write into " + target.parent_path().string() + ": " + std::strerror(errno));
        }
        // With this much buffered, a full disk may show only when fclose flushes, so the result of
        // fclose is checked too.
        static constexpr size_t kFileBuffer = 1 << 20;
        std::setvbuf(ctx.file, nullptr, _IOFBF, kFileBuffer);

        ctx.easy = curl_easy_init();
        char curlError[CURL_ERROR_SIZE] = {0};
        CURL* easy = ctx.easy;
        curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caBundlePath.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caBundlePath.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.stallTimeoutSeconds * 1000));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "zarvik-download/1");
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ctx);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ctx);

        // Starting the clock before the first byte makes the stall limit cover a server that never
        // answers.
        ctx.lastActivity = ctx.lastProgress = Clock::now();
        // The low-speed limit looks at the bytes of one window of lowSpeedSeconds at a time.
        auto windowStart = ctx.lastActivity;
        int64_t windowBytes = 0;
        curl_multi_add_handle(multi, easy);
        CURLcode result = CURLE_OK;
        bool finished = false, cancelled = false, stalled = false, slow = false;
        // Cancel is looked at first in each round; then curl does whatever work is ready, and the
        // end of the transfer is checked before the stall and speed limits, so a finished transfer
        // is not reported as stalled.
        while (!finished) {
            if (cancelCurrent) {
                cancelled = true;
                break;
            }
            int runningHandles = 0;
            if (CURLMcode mc = curl_multi_perform(multi, &runningHandles); mc != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                std::snprintf(curlError, sizeof curlError, "%s", curl_multi_strerror(mc));
                break;
            }
            int pending = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    result = msg->data.result;
                    finished = true;
                }
            }
            if (finished) break;
            const double idle = std::chrono::duration<double>(Clock::now() - ctx.lastActivity).count();
            if (idle >= options.stallTimeoutSeconds) {
                stalled = true;
                break;
            }
            if (options.lowSpeedBytesPerSecond > 0) {
                const auto now = Clock::now();
                const double window = std::chrono::duration<double>(now - windowStart).count();
                if (window >= static_cast<double>(options.lowSpeedSeconds)) {
                    const int64_t got = ctx.event.bytesReceived - windowBytes;
                    // Uses the measured window, not the nominal one: at 1000 bytes/s and 30.5 s,
                    // fewer than 30500 bytes count as slow. Each window starts afresh, so an early
                    // fast stretch cannot make up for a later slow one.
                    if (static_cast<double>(got) < static_cast<double>(options.lowSpeedBytesPerSecond) * window) {
                        slow = true;
                        break;
                    }
                    windowStart = now;
                    windowBytes = ctx.event.bytesReceived;
                }
            }
            // Returns on socket activity, on curl_multi_wakeup or after 100 ms at the latest, so
            // the time limits are checked even when nothing arrives.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        curl_multi_remove_handle(multi, easy);
        const int64_t announced = ctx.announcedLength();
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &ctx.httpStatus);
        long httpVersion = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &httpVersion);
        // Chunked bodies and HTTP/2 or later mark their own end, so a cut-off shows even without
        // Content-Length. A plain HTTP/1 body without a length just ends with the connection.
        const bool framed = ctx.chunked || httpVersion >= CURL_HTTP_VERSION_2_0;
        curl_easy_cleanup(easy);
        ctx.easy = nullptr;

        const bool closed = std::fclose(ctx.file) == 0;
        const int closeErrno = errno;
        ctx.file = nullptr;

        std::optional<std::string> error;
        // The order decides which reason is reported. The flags from onBody come before curl's
        // result, because those cases also end in a general write error that would hide the cause.
        if (cancelled) {
            ctx.event.status = TransferStatus::CANCELLED;
        } else if (stalled) {
            error = "no data received for " + secondsText(options.stallTimeoutSeconds) + " s";
        } else if (slow) {
            error = "transfer slower than " + std::to_string(options.lowSpeedBytesPerSecond) + " bytes/s for " +
                    std::to_string(options.lowSpeedSeconds) + " s";
        } else if (ctx.tooLarge) {
            error = "body larger than " + std::to_string(options.maxBytes) + " bytes" +
                    (announced > options.maxBytes ? " (announced: " + std::to_string(announced) + " bytes)" : "");
        } else if (ctx.statusRejected || (result == CURLE_OK && (ctx.httpStatus < 200 || ctx.httpStatus >= 300))) {
            // The status is judged here as well because an empty body never reaches onBody: a 404
            // without content ends in CURLE_OK.
            error = "HTTP error " + std::to_string(ctx.httpStatus);
        } else if (ctx.writeFailed) {
            error = "cannot write " + temporary.string() + ": " + std::strerror(ctx.writeErrno);
        } else if (result != CURLE_OK) {
            error = curlError[0] ? std::string(curlError) : std::string(curl_easy_strerror(result));
        } else if (announced >= 0 && ctx.event.bytesReceived != announced) {
            error = "body shorter than announced: " + std::to_string(ctx.event.bytesReceived) + " of " +
                    std::to_string(announced) + " bytes";
        } else if (announced < 0 && !framed && options.requireCheckableLength) {
            error = "the server sent the body without a length (no Content-Length, not chunked), so a cut-off "
                    "transfer cannot be told from a whole one";
        } else if (!closed) {
            error = "cannot write " + temporary.string() + ": " + std::strerror(closeErrno);
        }

        std::error_code ec;
        if (cancelled || error) {
            fs::remove(temporary, ec);
            if (error) return fail(ctx, *error);
            return ctx.event;
        }
        // The observer gets the closed file under its temporary name, before it appears at the
        // target; onArrived follows only after a successful rename.
        if (job.observer) job.observer->onComplete(temporary);
        fs::rename(temporary, target, ec);
        if (ec) {
            fs::remove(temporary, ec);
            return fail(ctx, "cannot move the download onto " + target.string() + ": " + ec.message());
        }
        if (job.observer) job.observer->onArrived(target);
        ctx.event.status = TransferStatus::COMPLETED;
        ctx.event.totalBytes = announced > 0 ? announced : ctx.event.bytesReceived;
        ctx.event.percent = 100;
        return ctx.event;
    }
};

LargeFileDownload::LargeFileDownload(DownloadOptions options) : worker_(std::make_unique<Worker>(std::move(options))) {}

LargeFileDownload::~LargeFileDownload() = default;

void LargeFileDownload::queue(const std::string& url, const std::string& savePath, std::shared_ptr<BodyObserver> observer) {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->jobs.push_back(Job{url, savePath, std::move(observer)});
    }
    worker_->wake.notify_one();
}

// Waiting jobs vanish without an event. The running one ends as CANCELLED, unless it has already
// left its transfer loop and keeps its own result.
void LargeFileDownload::cancelAll() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->jobs.clear();
        if (worker_->running) worker_->cancelCurrent = true;
    }
    curl_multi_wakeup(worker_->multi);
}

// A job leaves the queue and sets running under one lock, so there is no moment at which it counts
// as neither.
bool LargeFileDownload::busy() const {
    std::lock_guard lock(worker_->mutex);
    return worker_->running || !worker_->jobs.empty();
}

// The hub serves the whole process, so the callback also sees transfers of other instances;
// fileUrl and savePath tell them apart. The flag false selects PROGRESS events, true the final
// ones.
SubscriptionId LargeFileDownload::subscribeProgress(std::function<void(const TransferEvent&)> callback) {
    return TransferEventHub::instance().subscribe(false, std::move(callback));
}

SubscriptionId LargeFileDownload::subscribeCompletion(std::function<void(const TransferEvent&)> callback) {
    return TransferEventHub::instance().subscribe(true, std::move(callback));
}

void LargeFileDownload::unsubscribe(SubscriptionId id) { TransferEventHub::instance().unsubscribe(id); }

}  // namespace zk
