/*
 * Fetches product files into the content folder and offers a flag to poll for the end.
 * DownloadAssetsForProduct adds an entry to downloadQueue, hands the queue to the downloader and
 * starts WaitForDownloadComplete, which polls until no entry is unfinished. Transfer events arrive
 * separately: they flag or erase entries and store themselves in evt, from which the waiting
 * Routine fills the display. A set m_dsDownloadComplete therefore means that nothing is pending,
 * not that every file arrived. Transfers need onFirstFrame to have run, since it creates the
 * downloader.
 */
#include "content/download_manager.h"

#include <algorithm>
#include <cstdio>

#include "app/defines.h"
#include "app/paths.h"
#include "content/local_content.h"
#include "platform/bundle/arrival_check.h"
#include "platform/bundle_manager.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace zk {

Ref<DownloadManager> DownloadManager::instance;

namespace {

// A relative name of plain components ("Android/zv_human_anatomy"): nothing that could
// leave the content folder when joined to it.
bool isContentRelativeName(const std::string& name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    // The comparison includes the end so that a trailing slash is not overlooked: "Android/" is
    // checked as "Android" and then as an empty part. "Android/heart" gives two parts and stops
    // with start at 14, past its size of 13.
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (!files::isPlainFileName(std::string_view(name).substr(start, slash - start))) return false;
        start = slash + 1;
    }
    return true;
}

// For example 1572864 bytes give "1.50".
std::string megabytes(int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", DownloadManager::ConvertBytesToMegabytes(bytes));
    return text;
}

}  // namespace

DownloadOptions downloadOptionsFromSettings() {
    DownloadOptions options;
    options.stallTimeoutSeconds = settings().downloadStallTimeoutSeconds;
    // Widened to 64 bits before the shift by 20, which multiplies by 1048576: a limit of 2048
    // would already overflow a 32-bit int.
    options.maxBytes = int64_t{settings().downloadMaxMegabytes} << 20;
    options.lowSpeedBytesPerSecond = settings().downloadLowSpeedBytesPerSecond;
    options.lowSpeedSeconds = settings().downloadLowSpeedSeconds;
    return options;
}

// Covers an object destroyed without onDestroy; after onDestroy the ids are zero and this does
// nothing.
DownloadManager::~DownloadManager() { unsubscribe(); }

void DownloadManager::onCreate() {
    instance = this;
    downloadQueue.clear();
}

// The options are read from the settings once, here. The subscriptions are made on the class
// rather than on this downloader, so the completion handler finds its entries by URL.
void DownloadManager::onFirstFrame() {
    downloader = std::make_unique<LargeFileDownload>(downloadOptionsFromSettings());
    completionSubscription_ = LargeFileDownload::subscribeCompletion(
        guard(std::function<void(const TransferEvent&)>([this](const TransferEvent& e) { OnDownloadComplete(e); })));
    progressSubscription_ = LargeFileDownload::subscribeProgress(
        guard(std::function<void(const TransferEvent&)>([this](const TransferEvent& e) { OnProgress(e); })));

    abm = std::make_shared<BundleManager>();
    abm->SetBaseUri(Defines::contentURL);
    // The result is only logged: the transfers queued below go through the downloader, not through
    // this manager.
    abm->Initialize(guard(std::function<void(bool)>([this](bool success) { OnBundleManagerInitialized(success); })));
}

void DownloadManager::onDestroy() { unsubscribe(); }

// An id of zero stands for no subscription, which makes repeated calls harmless.
void DownloadManager::unsubscribe() {
    if (completionSubscription_) LargeFileDownload::unsubscribe(completionSubscription_);
    if (progressSubscription_) LargeFileDownload::unsubscribe(progressSubscription_);
    completionSubscription_ = progressSubscription_ = 0;
}

void DownloadManager::OnBundleManagerInitialized(bool success) {
    if (!success) logError("Error initializing ABM.");
}

void DownloadManager::Queue(const std::string& baseurl, const std::string& filename) {
    // Checked first, because the name becomes part of both the path written to and the address.
    if (!isContentRelativeName(filename)) {
        logError("Not queued: \"" + filename + "\" is not a file name inside the content folder");
        return;
    }
    const std::string path = joinPath(Defines::localPath, filename);
    if (!files::folderExists(Defines::localPath)) files::createFolder(Defines::localPath);
    const std::string url = joinPath(baseurl, filename);
    log("Queueing " + url);

    // Entries are compared by URL. A known one stays as it is, including its completed flag, which
    // DownloadAssetsForProduct clears again if the file has gone.
    bool duplicate = false;
    for (const QueueType& entry : downloadQueue) {
        logError("URL to check exist:" + entry.Url);
        if (entry.Url == url) {
            logError("File Exist!");
            duplicate = true;
        }
    }
    if (duplicate) {
        log("Contains duplicate key: " + url);
        return;
    }
    log("Adding: " + url + " to download queue");
    downloadQueue.push_back(QueueType{path, url, false});
}

Routine DownloadManager::DownloadAssetsForProduct(std::string productName) {
    log("Downloading for: " + productName);
    // A new request is complete only once its own transfer has ended, not when an earlier one did.
    m_dsDownloadComplete = false;
    if (downloadProgressPanel) downloadProgressPanel->Show(false);
    const std::string platformFolder = joinPath(Defines::localPath, Defines::platformName);
    if (!files::folderExists(platformFolder)) files::createFolder(platformFolder);
    // The platform folder is part of the queued name, so it appears in the address and in the
    // local path alike.
    Queue(Defines::contentURL, joinPath(Defines::platformName, productName));
    co_await EndOfFrame{};

    // The loop holds references into the queue, so it must not wait inside: the completion handler
    // may erase entries between frames.
    for (QueueType& entry : downloadQueue) {
        log("Data in Q:" + entry.Url);
        // A file that completed earlier and is gone since (moved aside as damaged, or
        // deleted) is fetched again now, so it is waited for again.
        if (entry.CompletedFlag && !files::exists(entry.PathToSave)) entry.CompletedFlag = false;
        // Checked while it arrives, so that opening it needs no full pass over its bytes.
        if (downloader) downloader->queue(entry.Url, entry.PathToSave, std::make_shared<bundle::ArrivalCheck>());
    }
    // Started only after stale completed flags are cleared; otherwise it could find everything
    // finished at its first look.
    StartRoutine(WaitForDownloadComplete());
}

// Draws before it tests, so the values of the last event are shown before the loop ends. They
// belong to the one file that event was about, not to the whole queue.
Routine DownloadManager::WaitForDownloadComplete() {
    for (;;) {
        if (contentLength)
            contentLength->text = "Downloaded Data / Total Data: " + megabytes(evt.bytesReceived) + "MB / " +
                                  megabytes(evt.totalBytes) + "MB";
        if (progressText) progressText->text = std::to_string(evt.percent) + "%";
        if (downloadSlider) downloadSlider->SetValue(static_cast<float>(evt.percent));
        // any_of is false for an empty queue, so the wait also ends when the last open entry was
        // erased after a failure or a cancellation.
        const bool unfinished = std::any_of(downloadQueue.begin(), downloadQueue.end(),
                                            [](const QueueType& e) { return !e.CompletedFlag; });
        if (!unfinished) break;
        co_await Seconds{0.1};
    }
    log("All downloaded!");
    m_dsDownloadComplete = true;
}

double DownloadManager::ConvertBytesToMegabytes(int64_t bytes) {
    // Multiplies by 1/1024 twice. Both factors are powers of two, so only the conversion to float
    // can round, to about seven digits, which is enough for a display with two decimals.
    return static_cast<double>(static_cast<float>(bytes) * 0.0009765625f * 0.0009765625f);
}

void DownloadManager::OnProgress(const TransferEvent& event) {
    evt = event;
    currentProgress = static_cast<float>(event.percent);
    currentDownloadItem = lastPathComponent(event.fileUrl);
}

void DownloadManager::OnDownloadComplete(const TransferEvent& event) {
    // Stored here as well as in OnProgress, so that the display also reflects the event that ended
    // a transfer.
    evt = event;
    auto matches = [&](const QueueType& e) { return e.Url == event.fileUrl; };
    switch (event.status) {
        case TransferStatus::COMPLETED:
            log(lastPathComponent(event.fileUrl) + " Completed");
            for (QueueType& e : downloadQueue)
                if (matches(e)) e.CompletedFlag = true;
            break;
        case TransferStatus::FAILED:
            log(event.fileUrl + " FAILED" + event.error.value_or(""));
            // Erasing the entry lets the wait end and lets a later request queue the same URL
            // again without being taken for a duplicate.
            std::erase_if(downloadQueue, matches);
            break;
        case TransferStatus::CANCELLED:
            log(lastPathComponent(event.fileUrl) + " CANCELLED");
            std::erase_if(downloadQueue, matches);
            break;
        // Leaves the queue alone, as the transfer is still running.
        case TransferStatus::PROGRESS:
            break;
    }
    if (event.error) log(*event.error);
}

bool DownloadManager::HasLocal(const std::string& file) { return hasLocalContent(file); }

bool DownloadManager::HasLocal(const std::string& category, const std::string& file) {
    return HasLocal(joinPath(category, file));
}

bool DownloadManager::DoesRequireUpdate(const std::string& /*product*/) { return false; }

void DownloadManager::CancelDownload() {
    // Transfers are cancelled before their files are removed, so that they do not go on writing to
    // them. The queue is emptied last, because it tells which files are unfinished; completed ones
    // stay on disk.
    if (downloader) downloader->cancelAll();
    for (const QueueType& e : downloadQueue)
        if (!e.CompletedFlag && files::exists(e.PathToSave)) files::remove(e.PathToSave);
    StopAllRoutines();
    downloadQueue = {};
}

void DownloadManager::describe(TypeBuilder<DownloadManager>& t) {
    t.field("currentProgress", &DownloadManager::currentProgress)
        .field("currentDownloadItem", &DownloadManager::currentDownloadItem)
        .field("downloadSlider", &DownloadManager::downloadSlider)
        .field("contentLength", &DownloadManager::contentLength)
        .field("downloadQueue", &DownloadManager::downloadQueue)
        .field("downloadProgressPanel", &DownloadManager::downloadProgressPanel)
        .field("progressText", &DownloadManager::progressText)
        .field("m_dsDownloadComplete", &DownloadManager::m_dsDownloadComplete)
        .op("DownloadAssetsForProduct", &DownloadManager::DownloadAssetsForProduct)
        .op("CancelDownload", &DownloadManager::CancelDownload);
}

}  // namespace zk
