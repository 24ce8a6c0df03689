/*
 * Reads files out of a content bundle for scene loading, loads one named object from a bundle, and
 * lists a bundle's scenes in the world's catalogue. For an object, start() finds its template and
 * a worker thread reads and parses it; isDone(), called repeatedly, then joins the worker and
 * builds the object in the World on the calling thread. The worker hands over document_ or
 * workerError_ through the parsed_ flag, so neither may be read until that flag is seen set.
 */
#include "platform/bundle_manager.h"
#include "platform/log.h"
#include "platform/scene_file.h"

namespace zk {

BundleAssetSource::BundleAssetSource(std::shared_ptr<ContentBundle> bundle) : bundle_(std::move(bundle)) {}

std::optional<std::string> BundleAssetSource::read(const std::string& path) const {
    if (!bundle_->isUnloaded()) return bundle_->readEntry(path);
    // An unloaded bundle is opened a second time from its path and kept for later reads. A failed
    // open leaves reopened_ empty, so the next read tries again.
    if (!reopened_) reopened_ = ContentBundle::openSync(bundle_->path());
    if (!reopened_) return std::nullopt;
    return reopened_->readEntry(path);
}

std::string BundleAssetSource::describe() const { return "bundle:" + bundle_->path().string() + "#" + bundle_->manifest().hash; }

std::shared_ptr<BundleObjectRequest> BundleObjectRequest::start(World& world, std::shared_ptr<ContentBundle> bundle,
                                                                const std::string& objectName) {
    auto r = std::shared_ptr<BundleObjectRequest>(new BundleObjectRequest());
    r->world_ = &world;
    r->bundle_ = std::move(bundle);
    r->name_ = objectName;
    auto entry = r->bundle_ ? r->bundle_->templatePath(objectName) : std::nullopt;
    // With no bundle, or no such name, parsed_ is set without a worker, and the first isDone()
    // reports the message.
    if (!r->bundle_) {
        r->workerError_ = "no bundle";
        r->parsed_ = true;
        return r;
    }
    if (!entry) {
        r->workerError_ = "the bundle " + r->bundle_->path().string() + " holds no object named '" + objectName + "'";
        r->parsed_ = true;
        return r;
    }
    r->entry_ = *entry;
    // Reading and parsing a large template is the slow part; it runs beside the frame loop.
    BundleObjectRequest* raw = r.get();
    // The thread holds a plain pointer, which stays valid because the destructor joins before the
    // members go away.
    r->worker_ = std::thread([raw] {
        auto text = raw->bundle_->readEntry(raw->entry_);
        if (!text) {
            raw->workerError_ = "cannot read " + raw->entry_ + " of " + raw->bundle_->path().string();
        } else {
            try {
                raw->document_ = SceneLoader::parse(*text, raw->bundle_->path().string() + ":" + raw->entry_);
            } catch (const std::exception& e) {
                raw->workerError_ = e.what();
            }
        }
        // The release store pairs with the acquire load in isDone(), making the worker's writes
        // visible there; it must stay after them.
        raw->parsed_.store(true, std::memory_order_release);
        raw->parsed_.notify_all();
    });
    return r;
}

BundleObjectRequest::~BundleObjectRequest() {
    if (worker_.joinable()) worker_.join();
}

bool BundleObjectRequest::isDone() {
    if (done_) return true;
    if (!parsed_.load(std::memory_order_acquire)) return false;
    if (worker_.joinable()) worker_.join();
    // Set before loading, so a failed load is not tried or logged again by later calls.
    done_ = true;
    if (!workerError_.empty()) {
        error_ = workerError_;
    } else {
        try {
            SceneLoader loader(*world_, std::make_shared<BundleAssetSource>(bundle_),
                               bundle_->path().string() + ":" + entry_);
            object_ = loader.loadObject(document_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    document_ = nullptr;
    if (!error_.empty()) logError("Object '" + name_ + "' not loaded: " + error_);
    return true;
}

std::optional<std::string> addBundleScene(World& world, const std::shared_ptr<ContentBundle>& bundle, const std::string& scenePath) {
    if (!bundle || !bundle->contains(scenePath)) return std::nullopt;
    const std::string key = bundle->path().string() + "/" + scenePath;
    SceneSource source;
    // The shown name drops folders and the last extension: "levels/forest.scene" becomes "forest".
    auto slash = scenePath.find_last_of('/');
    auto file = slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
    auto dot = file.find_last_of('.');
    source.name = dot == std::string::npos ? file : file.substr(0, dot);
    source.origin = key;
    auto assets = std::make_shared<BundleAssetSource>(bundle);
    source.assets = assets;
    // The closure shares ownership of the asset source, which holds the bundle, so the caller may
    // let go of both.
    source.read = [assets, scenePath] { return assets->read(scenePath); };
    world.sceneCatalog().addExtraScene(key, std::move(source));
    return key;
}

}  // namespace zk
