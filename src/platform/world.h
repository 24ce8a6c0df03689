#pragma once
// The World owns the loaded scenes and runs the frame loop. One frame:
//   1. platform events posted from worker threads are delivered
//   2. first-frame hooks of new components
//   3. physics steps due (fixed 0.02 s; trigger reports inside)
//   4. every-frame hooks
//   5. Routines waiting for the next frame, for seconds or for a request; repeating calls
//   6. animation sampling: Animators and legacy Animations advance and write their clips'
//      transforms and properties (a clip wins over a Behaviour that moved the same object)
//   7. after-every-frame hooks
//   8. render
//   9. Routines waiting for the end of the frame
//  10. deferred destruction, then scene switches requested during the frame

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/behaviour.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace zk {

class TypeRegistry;

// Where a scene file or an object template finds the assets it names.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::string> read(const std::string& path) const = 0;
    // A prefix that makes cached asset keys unique per source.
    virtual std::string describe() const = 0;
};

// Assets under a folder; a path that climbs out of it is refused.
class FolderAssetSource : public AssetSource {
public:
    explicit FolderAssetSource(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::string> read(const std::string& path) const override;
    std::string describe() const override { return root_.string(); }

private:
    std::filesystem::path root_;
};

// The JSON text of a scene and where it comes from.
struct SceneSource {
    std::string name;
    std::string origin;  // file name or bundle path, for messages
    std::function<std::optional<std::string>()> read;
    std::shared_ptr<AssetSource> assets;
};

// The scenes of the build (data/scenes/build.json) and scenes added at run time (bundle scenes).
class SceneCatalog {
public:
    // Reads build.json in the folder: {"scenes": ["Menu", "ARScene"]}; each scene is NAME.json there.
    // Throws std::runtime_error with a clear message on a bad build list.
    static SceneCatalog fromFolder(const std::filesystem::path& folder, std::shared_ptr<AssetSource> assets);

    void addBuildScene(SceneSource source);
    void addExtraScene(const std::string& key, SceneSource source);  // found by key, e.g. a bundle path
    void removeExtraScene(const std::string& key);

    std::optional<SceneSource> byName(const std::string& name) const;
    std::optional<SceneSource> byBuildIndex(int index) const;
    std::optional<SceneSource> byPath(const std::string& key) const;
    int buildIndexOf(const std::string& name) const;  // -1 if not part of the build
    const std::vector<SceneSource>& buildScenes() const { return build_; }

private:
    std::vector<SceneSource> build_;
    std::map<std::string, SceneSource> extra_;
};

// An asynchronous scene load that replaces the loaded scenes. The file is read
// and parsed on a worker thread; progress stops at 0.9 until activation is
// allowed; the new scene replaces the old ones at the end of a frame.
class SceneLoadOperation {
public:
    bool isDone() const { return done_; }
    float progress() const { return progress_; }
    bool allowSceneActivation = true;
    const std::string& error() const { return error_; }
    const std::string& sceneName() const { return source_.name; }

private:
    friend class World;
    SceneSource source_;
    int buildIndex_ = -1;
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> parsed_{false};
    bool done_ = false;
    bool queued_ = false;  // parsed and waiting for the end of the frame to replace the scenes
    std::string error_;
    std::shared_ptr<nlohmann::json> document_;
    std::thread worker_;
    std::string workerError_;
public:
    ~SceneLoadOperation();
};

// A request that is done at once, for the asset calls that finish immediately.
struct CompletedOperation {
    bool isDone() const { return true; }
    float progress() const { return 1.0f; }
};

class World {
public:
    World(const TypeRegistry& registry, std::unique_ptr<Clock> clock);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* current();  // the World whose frame loop runs (set by the constructor)
    const TypeRegistry& registry() const { return registry_; }

    // ---- frame loop
    void step();
    void runFrames(int n);
    const FrameTime& time() const { return time_; }
    FrameTime& mutableTime() { return time_; }
    Clock& clock() { return *clock_; }
    long phaseTick() const { return tick_; }
    void setApplicationPaused(bool paused);

    // Called in every physics step after the components' physics hooks (trigger reports).
    void addPhysicsStepper(std::function<void(double)> stepper);
    // Called at the start of every frame, before the posted events (input, tracking backends).
    void addFrameStartListener(std::function<void()> listener);
    // Called after the first-frame hooks of every frame: the newest camera frame and the
    // tracker's poses for it, before anything of the frame reads a pose.
    void addTrackingPhaseListener(std::function<void()> listener);
    // Called in the render phase of every frame.
    void setRenderCallback(std::function<void()> render);
    // Called when a SceneObject or component is about to be destroyed (platform services drop references).
    void addDestroyListener(std::function<void(Object&)> listener);

    // ---- scenes
    void setSceneCatalog(SceneCatalog catalog);
    SceneCatalog& sceneCatalog() { return catalog_; }
    // Switch at the end of the frame (replacing the loaded scenes). Unknown names are logged as errors.
    void loadScene(const std::string& name);
    void loadScene(int buildIndex);
    std::shared_ptr<SceneLoadOperation> loadSceneAsync(const std::string& name);
    std::shared_ptr<SceneLoadOperation> loadSceneAsync(int buildIndex);
    std::shared_ptr<SceneLoadOperation> loadSceneAsyncByPath(const std::string& path);
    // Loads a scene now, replacing the loaded ones. Throws SceneError (scene_file.h) on a bad file.
    Scene& loadSceneNow(const SceneSource& source, int buildIndex = -1);
    Scene& loadSceneNow(const std::string& name);
    Scene* activeScene() const;
    std::vector<Scene*> loadedScenes() const;  // the survivors' scene first
    Scene& createScene(const std::string& name);
    Scene& survivorsScene();

    // ---- objects
    // A new active object at the root of the active scene (or of the given scene).
    SceneObject& createObject(const std::string& name, Scene* scene = nullptr);
    // Takes detached roots (as a scene file loader builds them) into a scene and activates them.
    void adopt(Scene& scene, std::vector<std::unique_ptr<SceneObject>> roots);
    void adoptUnder(SceneObject& parent, std::unique_ptr<SceneObject> object);
    // A deep copy of original, with references inside it remapped to the copy; placed under parent
    // (or at the root of the active scene) and activated if it is active.
    SceneObject* instantiate(const SceneObject& original, SceneObject* parent = nullptr, bool worldPositionStays = false);
    // A detached deep copy (not in any scene, nothing activated).
    std::unique_ptr<SceneObject> cloneDetached(const SceneObject& original);

    void destroy(SceneObject* object, double delaySeconds = 0.0);
    void destroy(Component* component);
    void destroyImmediate(SceneObject* object);
    void destroyImmediate(Component* component);
    void dontDestroyOnLoad(SceneObject& object);

    // Active objects only, like a user finding an object in the running scene; "a/b" paths allowed.
    SceneObject* find(std::string_view nameOrPath) const;
    // Inactive objects too; a path of names from the scene root joined by "/".
    SceneObject* findByPath(std::string_view path) const;
    SceneObject* findWithTag(std::string_view tag) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
    template <class T>
    T* findObjectOfType(bool includeInactive = false) const {
        T* found = nullptr;
        forEachObject([&](SceneObject& o) {
            if (found || (!includeInactive && !o.activeInHierarchy())) return;
            for (auto& c : o.components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending() &&
                                                        (includeInactive || c->isActiveAndEnabled())) {
                    found = t;
                    return;
                }
        });
        return found;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        forEachObject([&](SceneObject& o) {
            if (!includeInactive && !o.activeInHierarchy()) return;
            for (auto& c : o.components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending() &&
                                                        (includeInactive || c->isActiveAndEnabled()))
                    out.push_back(t);
        });
        return out;
    }
    void forEachObject(const std::function<void(SceneObject&)>& fn) const;
    // Changes whenever a component joins or leaves the world or its live, started or
    // destroy-pending state changes: a list of components found by type stays whole while it holds.
    std::uint64_t componentsRevision() const { return componentsRevision_; }

    // ---- assets
    // Assets loaded by scene files are cached by key; unused ones (nothing else holds them) are freed here.
    std::shared_ptr<void> cachedAsset(const std::string& key) const;
    void cacheAsset(const std::string& key, std::shared_ptr<void> asset);
    std::size_t cachedAssetCount() const { return assets_.size(); }
    std::string assetKeyOf(const void* asset) const;
    std::shared_ptr<CompletedOperation> unloadUnusedAssets();
    // Compacts the World's lists; inside a frame it waits for the end of the frame (a pass may be running).
    void collectGarbage();

    // ---- used by Behaviour
    RoutineHandle startRoutine(Behaviour& owner, Routine routine);
    void stopRoutines(Behaviour& owner);
    void stopRoutine(Behaviour& owner, const RoutineHandle& handle);
    std::size_t routineCount(const Behaviour& owner) const;
    std::size_t routineCount() const;
    void addInvoke(Behaviour& owner, const std::string& operation, double delay, double rate);
    void cancelInvokes(Behaviour& owner, const std::string* operation);
    bool isInvoking(const Behaviour& owner, const std::string& operation) const;

    // ---- used by SceneObject and Component
    void registerComponent(Component& c);
    void unregisterComponent(Component& c);
    // A component that became live before its first frame: its first-frame hook runs in the next first-frame phase.
    void scheduleFirstFrame(Component& c);
    // Its live, started or destroy-pending state changed: it joins or leaves the lists of
    // components whose per-frame hooks run.
    void runnableChanged(Component& c);

private:
    struct RoutineEntry {
        Behaviour* owner = nullptr;
        // Held, not watched: the owner clears its object pointer when it goes, and reading
        // that costs the Routine passes no reference counting.
        std::shared_ptr<Lifeline> ownerLife;
        std::coroutine_handle<Routine::promise_type> handle;
        std::shared_ptr<RoutineState> state;
        long issuedFrame = 0;
        long issuedTick = 0;
        double resumeAt = 0.0;
        bool running = false;
        bool stopRequested = false;
        bool finished = false;
    };
    struct InvokeEntry {
        Behaviour* owner = nullptr;
        std::weak_ptr<Lifeline> ownerLife;
        std::string operation;
        double nextTime = 0.0;
        double rate = 0.0;
        long issuedTick = 0;
        bool cancelled = false;
    };
    struct DelayedDestroy {
        std::weak_ptr<Lifeline> target;
        double at = 0.0;
    };

    void resume(RoutineEntry& e);
    void noteSuspended(RoutineEntry& e);
    void finishRoutine(RoutineEntry& e);
    void runRoutinePhase(bool endOfFrame);
    void runInvokes();
    void compactRoutines();
    void compactNow();
    void processDestroyQueue();
    void destroyObjectNow(std::unique_ptr<SceneObject> object);
    void destroyComponentNow(Component& c);
    void tearDownObject(SceneObject& object);
    void processSceneRequests();
    void unloadAllScenesExceptSurvivors();
    void startAsyncLoad(const std::shared_ptr<SceneLoadOperation>& op);
    void pollAsyncLoads();
    // Two arrays side by side, so that a pass reads nothing but the component pointers.
    struct RunList {
        std::vector<std::size_t> order;       // each entry's registration index, ascending
        std::vector<Component*> components;  // null once it can no longer run (until compacted)
    };
    template <class Fn>
    void runPass(int list, const char* hook, Fn&& fn);
    // Where a pass stands: the entry just run and the end of what it visits.
    struct PassPlace {
        std::size_t at, end;
    };
    // Puts the components that joined list h during the hook just run into it (see joinRunList)
    // and returns the pass's place moved so that the pass neither skips nor repeats an entry.
    // (Taken and given by value: a pass whose place had its address taken would keep it in
    // memory, not in registers, for every call.)
    PassPlace insertJoined(int h, PassPlace pass);
    void joinRunList(int list, Component& c);
    void leaveRunList(int list, Component& c);
    void runFirstFrameHooks();

    const TypeRegistry& registry_;
    std::unique_ptr<Clock> clock_;
    FrameTime time_;
    double physicsAccumulator_ = 0.0;
    long tick_ = 0;
    bool inFrame_ = false;
    bool compactRequested_ = false;

    SceneCatalog catalog_;
    std::vector<std::unique_ptr<Scene>> scenes_;  // [0] is the survivors' scene
    Scene* activeScene_ = nullptr;

    std::vector<Component*> components_;  // registration order
    // For each per-frame hook (kFrameHook, kAfterFrameHook, kPhysicsStepHook, kSampleAnimationHook), the components
    // that can run it now (their type has it; live, past their first frame, not being
    // destroyed), in registration order, so a pass is a plain loop. Kept up to date as they
    // are enabled, disabled, started and destroyed; entries of those that left are null
    // until compacted at the end of a frame.
    RunList runLists_[4];
    std::size_t runListNulls_ = 0;
    // The pass under way: which list, and the components registered before it began (those
    // registered from passOrderEnd_ on wait for the next pass). Components that join the list
    // during a hook wait in passJoins_ until the hook returns.
    int passList_ = -1;
    std::size_t passOrderEnd_ = 0;
    bool passMoved_ = false;        // components wait in passJoins_
    std::vector<Component*> passJoins_;
    std::vector<std::shared_ptr<Lifeline>> firstFramePending_;
    std::size_t liveNullCount_ = 0;
    std::uint64_t componentsRevision_ = 0;
    std::vector<std::unique_ptr<RoutineEntry>> routines_;
    std::vector<InvokeEntry> invokes_;
    std::vector<std::weak_ptr<Lifeline>> destroyQueue_;
    std::vector<DelayedDestroy> delayedDestroys_;
    std::vector<std::function<void(double)>> physicsSteppers_;
    std::vector<std::function<void()>> frameStartListeners_;
    std::vector<std::function<void()>> trackingPhaseListeners_;
    std::vector<std::function<void(Object&)>> destroyListeners_;
    std::function<void()> render_;

    struct SceneRequest {
        std::optional<SceneSource> source;
        int buildIndex = -1;
        std::string failure;
        std::shared_ptr<nlohmann::json> document;         // already parsed (asynchronous loads)
        std::shared_ptr<SceneLoadOperation> operation;   // done once the switch happened or failed
    };
    void queueSwitch(SceneRequest request);
    static void finishOperation(SceneLoadOperation& op, const std::string& error);
    Scene& activateScene(const SceneSource& source, const nlohmann::json& document, int buildIndex);
    std::optional<SceneRequest> pendingSwitch_;
    std::vector<std::shared_ptr<SceneLoadOperation>> asyncLoads_;

    std::map<std::string, std::shared_ptr<void>> assets_;
};

}  // namespace zk
