#pragma once
// The content bundle manager: hands out bundles by name from one source (a base URI or
// the application's streaming-assets folder), plus the asynchronous loading of a bundle's
// root objects and scenes into the World and the process's bundle cache.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bundle.h"
#include "platform/world.h"

namespace zk {

class SceneObject;

// The bundle cache of this process: "bundles" in the temporary cache folder. Versions are
// kept per bundle name and 128-bit content hash (see BundleCache).
BundleCache& firstBundleCache();

// Reads the assets of a bundle's templates and scenes. If the bundle was unloaded in the
// meantime (a scene still being built after its bundle was released), the file is opened
// again, with the same checks, for the remaining reads.
class BundleAssetSource : public AssetSource {
public:
    explicit BundleAssetSource(std::shared_ptr<ContentBundle> bundle);
    std::optional<std::string> read(const std::string& path) const override;
    std::string describe() const override;

private:
    std::shared_ptr<ContentBundle> bundle_;
    mutable std::shared_ptr<ContentBundle> reopened_;
};

// Loads a root object of an opened bundle: the template is read and parsed on a worker
// thread, then built into a detached SceneObject with the SceneLoader on the frame loop
// (the first isDone() after the parse). The object stays valid after the bundle is unloaded.
class BundleObjectRequest {
public:
    static std::shared_ptr<BundleObjectRequest> start(World& world, std::shared_ptr<ContentBundle> bundle,
                                                      const std::string& objectName);
    ~BundleObjectRequest();
    BundleObjectRequest(const BundleObjectRequest&) = delete;
    BundleObjectRequest& operator=(const BundleObjectRequest&) = delete;

    // Called on the frame loop; builds the object once the parse is over.
    bool isDone();
    // Blocks the calling thread until the worker has read and parsed the template, so the
    // next isDone() builds the object at once (for a thread that has nothing else to do).
    void waitForParse() const { parsed_.wait(false, std::memory_order_acquire); }
    // The loaded template (detached, not in any scene); null until done and when it failed.
    SceneObject* asset() const { return object_.get(); }
    const std::string& error() const { return error_; }

private:
    BundleObjectRequest() = default;

    World* world_ = nullptr;
    std::shared_ptr<ContentBundle> bundle_;
    std::string name_;
    std::string entry_;
    std::atomic<bool> parsed_{false};
    nlohmann::json document_;   // written by the worker before parsed_
    std::string workerError_;   // likewise
    bool done_ = false;
    std::string error_;
    std::unique_ptr<SceneObject> object_;
    std::thread worker_;
};

// Makes a bundle scene loadable by path: registers it in the World's scene catalog under
// the key "BUNDLEPATH/SCENEPATH" and returns that key (nullopt if the bundle has no such scene).
std::optional<std::string> addBundleScene(World& world, const std::shared_ptr<ContentBundle>& bundle,
                                          const std::string& scenePath);

// An initialisation of a BundleManager; done on a later frame, with its success flag.
class BundleManagerInit {
public:
    bool isDone() const { return done_; }
    bool success() const { return success_; }
    const std::string& error() const { return error_; }

private:
    friend class BundleManager;
    bool done_ = false;
    bool success_ = false;
    std::string error_;
};

// A bundle requested from a BundleManager: opened from a file source, or downloaded from
// an HTTP source into the bundle cache's folder first. Advanced on the frame loop by
// isDone(); bundle() is null when it could not be had (error() says why).
class BundleRequest {
public:
    ~BundleRequest();
    bool isDone() const;
    float progress() const;
    std::shared_ptr<ContentBundle> bundle() const { return bundle_; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    friend class BundleManager;
    struct Download;
    void finish(std::shared_ptr<ContentBundle> bundle, std::string error) const;

    std::string name_;
    std::weak_ptr<std::map<std::string, std::shared_ptr<ContentBundle>>> loaded_;
    mutable std::shared_ptr<BundleOpenRequest> open_;
    mutable std::shared_ptr<Download> download_;
    mutable bool downloaded_ = false;  // the open is of a downloaded file, kept in the cache
    mutable bool done_ = false;
    mutable std::shared_ptr<ContentBundle> bundle_;
    mutable std::string error_;
};

class BundleManager {
public:
    BundleManager();
    ~BundleManager();
    BundleManager(const BundleManager&) = delete;
    BundleManager& operator=(const BundleManager&) = delete;

    // "http://host/path", "https://...", "file:///folder" or a plain folder path.
    void SetBaseUri(const std::string& uri);
    // The application's streaming-assets folder becomes the source (replacing the base URI).
    void UseStreamingAssets();
    const std::string& baseUri() const { return base_; }

    // Checks the source (a folder that exists, or an http(s) URI with a host) and reports on
    // the frame loop: the request is done, then onDone(success) is called once.
    std::shared_ptr<BundleManagerInit> Initialize(std::function<void(bool)> onDone = {});
    bool IsInitialized() const { return initialized_; }

    // The bundle NAME of the source. NAME must be a plain file name; anything else, a request
    // before a successful initialisation and a request after Dispose yield no bundle.
    std::shared_ptr<BundleRequest> RequestBundle(const std::string& name);
    // Releases the bundle; objects already loaded from it stay valid.
    void UnloadBundle(const std::string& name);
    void UnloadBundle(const std::shared_ptr<ContentBundle>& bundle);
    // Releases every bundle and ends the manager; later requests yield nothing.
    void Dispose();
    bool IsDisposed() const { return disposed_; }

    std::vector<std::string> loadedBundles() const;

private:
    bool isHttp() const;
    std::filesystem::path folderSource() const;

    std::string base_;
    bool initialized_ = false;
    bool disposed_ = false;
    std::shared_ptr<std::map<std::string, std::shared_ptr<ContentBundle>>> loaded_;
    std::shared_ptr<bool> alive_;
};

}  // namespace zk
