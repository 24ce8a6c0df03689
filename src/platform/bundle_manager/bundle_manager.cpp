/*
 * Obtains content bundles by name from a folder or an HTTP server and keeps the loaded ones in a
 * map. Initialize must have reported success before RequestBundle yields a bundle, and setting a
 * source clears that state again. A request changes stage only when isDone() is polled, which
 * takes it from download to open and then to finish(), where the bundle enters the map. Requests
 * hold that map weakly, so they can outlive the manager.
 */
#include "platform/bundle_manager.h"
#include "platform/bundle/arrival_check.h"

#include "platform/download.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/main_thread.h"

namespace zk {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string joinUri(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

}  // namespace

BundleCache& firstBundleCache() {
    // Follows the process's folders: a test or scenario that sets them gets its own cache.
    static std::unique_ptr<BundleCache> cache;
    auto folder = folders().temporaryCache / "bundles";
    // A changed folder replaces the cache object, so a reference from an earlier call must not be
    // kept across such a change.
    if (!cache || cache->folder() != folder) cache = std::make_unique<BundleCache>(folder);
    return *cache;
}

// The transfer of an HTTP source's bundle into the cache folder, then its open.
struct BundleRequest::Download {
    std::unique_ptr<LargeFileDownload> transfer;
    SubscriptionId subscription = 0;
    std::string url;
    std::filesystem::path path;
    bool ended = false;
    bool completed = false;
    std::string error;
    float progress = 0.0f;
    SubscriptionId progressSubscription = 0;

    ~Download() {
        if (subscription) LargeFileDownload::unsubscribe(subscription);
        if (progressSubscription) LargeFileDownload::unsubscribe(progressSubscription);
    }
};

BundleRequest::~BundleRequest() = default;

// Success and failure both end here. Releasing download_ runs its destructor and so ends the event
// subscriptions; the message is a string of its own, so it survives even when built from
// download_.
void BundleRequest::finish(std::shared_ptr<ContentBundle> bundle, std::string error) const {
    done_ = true;
    bundle_ = std::move(bundle);
    error_ = std::move(error);
    download_.reset();
    open_.reset();
    if (bundle_) {
        // The lock fails once the manager is gone; the request still keeps its bundle.
        if (auto loaded = loaded_.lock()) (*loaded)[name_] = bundle_;
    } else if (!error_.empty()) {
        logError("Bundle '" + name_ + "' not obtained: " + error_);
    }
}

bool BundleRequest::isDone() const {
    if (done_) return true;
    if (download_) {
        if (!download_->ended) return false;
        if (!download_->completed) {
            finish(nullptr, "download of " + download_->url + " failed" + (download_->error.empty() ? "" : ": " + download_->error));
            return true;
        }
        open_ = BundleOpenRequest::start(download_->path);
        downloaded_ = true;
        download_.reset();
    }
    if (!open_) {
        finish(nullptr, "nothing to open");
        return true;
    }
    if (!open_->isDone()) return false;
    auto bundle = open_->bundle();
    if (!bundle) {
        finish(nullptr, "the file is not a valid bundle");
        return true;
    }
    // Stored only after the open succeeded, because the manifest supplies the hash the cache keeps
    // it under, and before bundle is moved away below.
    if (downloaded_) firstBundleCache().store(name_, bundle->manifest().hash, bundle->path());
    finish(std::move(bundle), {});
    return true;
}

float BundleRequest::progress() const {
    if (done_) return 1.0f;
    if (download_) return 0.5f * download_->progress;
    if (open_) return open_->progress();
    return 0.0f;
}

// The value in alive_ is never read, only its existence counts: when the manager is destroyed,
// weak pointers to it expire and posted work knows to leave the manager alone.
BundleManager::BundleManager()
    : loaded_(std::make_shared<std::map<std::string, std::shared_ptr<ContentBundle>>>()), alive_(std::make_shared<bool>(true)) {}

BundleManager::~BundleManager() = default;

void BundleManager::SetBaseUri(const std::string& uri) {
    base_ = uri;
    initialized_ = false;
}

void BundleManager::UseStreamingAssets() {
    base_ = folders().streamingAssets.string();
    initialized_ = false;
}

bool BundleManager::isHttp() const { return startsWith(base_, "http://") || startsWith(base_, "https://"); }

std::filesystem::path BundleManager::folderSource() const {
    if (startsWith(base_, "file://")) return std::filesystem::path(base_.substr(7));
    return std::filesystem::path(base_);
}

std::shared_ptr<BundleManagerInit> BundleManager::Initialize(std::function<void(bool)> onDone) {
    auto init = std::make_shared<BundleManagerInit>();
    std::string error;
    if (disposed_) {
        error = "the bundle manager was disposed";
    } else if (base_.empty()) {
        error = "no source was set";
    } else if (isHttp()) {
        auto rest = base_.substr(base_.find("://") + 3);
        if (rest.empty() || rest.front() == '/') error = "the URI " + base_ + " names no host";
    } else if (!files::folderExists(folderSource())) {
        error = "the folder " + folderSource().string() + " does not exist";
    }
    // The posted lambda holds a raw this, so it may touch the manager only while alive has not
    // expired. init is filled in either way, but onDone is skipped once the manager is gone.
    std::weak_ptr<bool> alive = alive_;
    // The outcome is reported on the next frame, like any asynchronous platform request.
    postToMainThread([this, alive, init, error, onDone = std::move(onDone)] {
        bool ok = error.empty();
        if (!ok) logError("Bundle manager not initialised: " + error);
        init->done_ = true;
        init->success_ = ok;
        init->error_ = error;
        if (!alive.expired()) initialized_ = ok;
        // Called last, so the callback already sees the outcome in init and IsInitialized().
        if (onDone && !alive.expired()) onDone(ok);
    });
    return init;
}

// Does not return null: a refused request comes back already finished, with an error. The name
// test must stay ahead of the branches that join the name to a path or URI.
std::shared_ptr<BundleRequest> BundleManager::RequestBundle(const std::string& name) {
    auto request = std::shared_ptr<BundleRequest>(new BundleRequest());
    request->name_ = name;
    request->loaded_ = loaded_;
    if (disposed_) {
        request->finish(nullptr, "the bundle manager was disposed");
    } else if (!initialized_) {
        request->finish(nullptr, "the bundle manager is not initialised");
    } else if (!files::isPlainFileName(name)) {
        request->finish(nullptr, "the name is not a plain file name");
    } else if (auto it = loaded_->find(name); it != loaded_->end() && !it->second->isUnloaded()) {
        // A bundle still loaded is shared, not opened again. One that was unloaded directly may
        // linger in the map; it fails the isUnloaded() test, and finish() later puts the new
        // bundle in its place.
        request->finish(it->second, {});
    } else if (isHttp()) {
        auto dl = std::make_shared<BundleRequest::Download>();
        auto folder = firstBundleCache().folder() / ".downloads";
        std::string error;
        if (!files::createFolder(folder, &error)) {
            request->finish(nullptr, "cannot create " + folder.string() + ": " + error);
            return request;
        }
        dl->url = joinUri(base_, name);
        dl->path = folder / name;
        // The callbacks hold only a weak pointer: a shared one would keep the Download alive, and
        // its destructor, which ends the subscriptions, would not run.
        std::weak_ptr<BundleRequest::Download> weak = dl;
        // Download events are process-wide: only this transfer's URL and path count.
        dl->subscription = LargeFileDownload::subscribeCompletion([weak](const TransferEvent& e) {
            auto d = weak.lock();
            if (!d || e.fileUrl != d->url || e.savePath != d->path.string()) return;
            d->ended = true;
            d->completed = e.status == TransferStatus::COMPLETED;
            d->error = e.error.value_or("");
        });
        dl->progressSubscription = LargeFileDownload::subscribeProgress([weak](const TransferEvent& e) {
            auto d = weak.lock();
            if (d && e.fileUrl == d->url && e.savePath == d->path.string()) d->progress = static_cast<float>(e.percent) / 100.0f;
        });
        dl->transfer = std::make_unique<LargeFileDownload>();
        // Queued after both subscriptions are made, so an early event is not missed.
        dl->transfer->queue(dl->url, dl->path.string(), std::make_shared<bundle::ArrivalCheck>());
        request->download_ = std::move(dl);
    } else {
        // A folder source is opened in place; downloaded_ stays false, so isDone() does not store
        // it in the cache.
        request->open_ = BundleOpenRequest::start(folderSource() / name);
    }
    return request;
}

void BundleManager::UnloadBundle(const std::string& name) {
    auto it = loaded_->find(name);
    if (it == loaded_->end()) return;
    it->second->unload();
    loaded_->erase(it);
}

void BundleManager::UnloadBundle(const std::shared_ptr<ContentBundle>& bundle) {
    if (!bundle) return;
    for (auto it = loaded_->begin(); it != loaded_->end(); ++it)
        if (it->second == bundle) {
            // Matched by pointer, so a different bundle under the same name stays. The loop must
            // stop here because erase invalidates the iterator.
            loaded_->erase(it);
            break;
        }
    bundle->unload();
}

// disposed_ is never reset, so Initialize and RequestBundle both report failure from here on.
void BundleManager::Dispose() {
    for (auto& [name, bundle] : *loaded_) bundle->unload();
    loaded_->clear();
    disposed_ = true;
    initialized_ = false;
}

// Names come out sorted, as std::map keeps its keys in order.
std::vector<std::string> BundleManager::loadedBundles() const {
    std::vector<std::string> out;
    for (auto& [name, bundle] : *loaded_) out.push_back(name);
    return out;
}

}  // namespace zk
