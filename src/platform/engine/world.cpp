/*
 * Runs the simulation frame by frame and owns the scenes, coroutines, timed calls and cached
 * assets. Components sit in one list in registration order; sorted run lists hold those that are
 * live, started and have a given hook. step() goes through fixed phases and advances a tick
 * between them, by which coroutines and timed calls tell whether they were issued in an earlier
 * phase. Queued destruction and scene switches wait for the end of the frame, when no pass is
 * under way. Departed components leave null places until a compaction closes the gaps and
 * renumbers the rest.
 */
#include "platform/world.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/json_text.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/registry.h"
#include "platform/scene_file.h"

namespace zk {
namespace {
// Set by the constructor and again by each step(), so with several Worlds it names the one built
// or stepped last.
World* g_current = nullptr;
}

// ---- assets and catalog

std::optional<std::string> FolderAssetSource::read(const std::string& path) const {
    std::filesystem::path rel(path);
    if (path.empty() || rel.is_absolute()) return std::nullopt;
    // Refuses a path with a ".." part even where it would stay in the folder, as in a/../b. The
    // comparison is by whole parts, so a file called a..b is accepted.
    for (auto& part : rel)
        if (part == "..") return std::nullopt;
    std::ifstream in(root_ / rel, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

static std::optional<std::string> readTextFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads the build list now but the scene files later: each entry keeps a function that opens its
// file when called, so a missing scene file shows up when it is loaded. The order of the list
// gives the build indexes: with ["Menu", "Cave"], Cave has index 1 and is read from Cave.json.
SceneCatalog SceneCatalog::fromFolder(const std::filesystem::path& folder, std::shared_ptr<AssetSource> assets) {
    auto buildFile = folder / "build.json";
    auto text = readTextFile(buildFile);
    if (!text) throw std::runtime_error("cannot read the build list " + buildFile.string());
    std::string why;
    auto parsed = json_text::parse(*text, &why);
    if (!parsed) throw std::runtime_error(buildFile.string() + ": not valid JSON: " + why);
    const nlohmann::json doc = std::move(*parsed);
    if (!doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array())
        throw std::runtime_error(buildFile.string() + ": expected {\"scenes\": [names...]}");
    SceneCatalog catalog;
    for (auto& entry : doc["scenes"]) {
        if (!entry.is_string()) throw std::runtime_error(buildFile.string() + ": scene names must be strings");
        std::string name = entry.get<std::string>();
        auto file = folder / (name + ".json");
        catalog.addBuildScene(SceneSource{name, file.string(), [file] { return readTextFile(file); }, assets});
    }
    return catalog;
}

void SceneCatalog::addBuildScene(SceneSource source) { build_.push_back(std::move(source)); }
void SceneCatalog::addExtraScene(const std::string& key, SceneSource source) { extra_[key] = std::move(source); }
void SceneCatalog::removeExtraScene(const std::string& key) { extra_.erase(key); }

// Build scenes take precedence over extra scenes of the same name. buildIndexOf searches the build
// list alone and answers -1 for an extra scene.
std::optional<SceneSource> SceneCatalog::byName(const std::string& name) const {
    for (auto& s : build_)
        if (s.name == name) return s;
    for (auto& [k, s] : extra_)
        if (s.name == name) return s;
    return std::nullopt;
}

std::optional<SceneSource> SceneCatalog::byBuildIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(build_.size())) return std::nullopt;
    return build_[static_cast<std::size_t>(index)];
}

std::optional<SceneSource> SceneCatalog::byPath(const std::string& key) const {
    auto it = extra_.find(key);
    if (it != extra_.end()) return it->second;
    return std::nullopt;
}

int SceneCatalog::buildIndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < build_.size(); ++i)
        if (build_[i].name == name) return static_cast<int>(i);
    return -1;
}

SceneLoadOperation::~SceneLoadOperation() {
    // The worker writes into this operation through a raw pointer, so it has to end before the
    // members go. Destroying a std::thread that is still joinable would also terminate the
    // program.
    if (worker_.joinable()) worker_.join();
}

// ---- World

World::World(const TypeRegistry& registry, std::unique_ptr<Clock> clock) : registry_(registry), clock_(std::move(clock)) {
    if (!clock_) clock_ = std::make_unique<DeterministicClock>();
    g_current = this;
    // The first scene holds the objects that survive scene switches. Other methods rely on its
    // place: survivorsScene() returns the front, and unloading stops when one scene is left.
    scenes_.push_back(std::make_unique<Scene>(*this, "DontDestroyOnLoad", -1));
}

World::~World() {
    // Tear down every scene: disable and destroy hooks, then free.
    for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
        auto& roots = (*it)->roots_;
        while (!roots.empty()) {
            std::unique_ptr<SceneObject> obj = std::move(roots.back());
            // The object leaves the list before its hooks run, so a hook that changes the roots
            // does not disturb this loop.
            roots.pop_back();
            destroyObjectNow(std::move(obj));
        }
    }
    for (auto& e : routines_)
        if (e->handle && !e->running) e->handle.destroy();
    routines_.clear();
    asyncLoads_.clear();
    if (g_current == this) g_current = nullptr;
}

World* World::current() { return g_current; }

void World::addPhysicsStepper(std::function<void(double)> stepper) { physicsSteppers_.push_back(std::move(stepper)); }
void World::addFrameStartListener(std::function<void()> listener) { frameStartListeners_.push_back(std::move(listener)); }
void World::addTrackingPhaseListener(std::function<void()> listener) { trackingPhaseListeners_.push_back(std::move(listener)); }
void World::setRenderCallback(std::function<void()> render) { render_ = std::move(render); }
void World::addDestroyListener(std::function<void(Object&)> listener) { destroyListeners_.push_back(std::move(listener)); }

namespace {
// Marks a component that has no place in components_.
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
constexpr int kHookListCount = 4;
// Indexed by the values of HookList, so the two must keep the same order: the bit for kPhysicsList
// stands at position 2.
constexpr unsigned kHookBits[kHookListCount] = {kFrameHook, kAfterFrameHook, kPhysicsStepHook, kSampleAnimationHook};
enum HookList { kFrameList = 0, kAfterFrameList = 1, kPhysicsList = 2, kSampleAnimationList = 3 };
}  // namespace

// The index given here fixes the component's turn in the passes. A second call for the same
// component does nothing, so adopting code may register whole trees without checking.
void World::registerComponent(Component& c) {
    if (c.worldIndex_ != kNoSlot) return;
    c.worldIndex_ = components_.size();
    components_.push_back(&c);
    runnableChanged(c);
}

// The run lists are left first, because leaving finds its entry by worldIndex_. The slot becomes
// null instead of being erased, so other indexes stay valid: after B leaves A, B, C, component C
// still has index 2.
void World::unregisterComponent(Component& c) {
    if (c.worldIndex_ == kNoSlot) return;
    ++componentsRevision_;
    for (int h = 0; h < kHookListCount; ++h) leaveRunList(h, c);
    components_[c.worldIndex_] = nullptr;
    c.worldIndex_ = kNoSlot;
    ++liveNullCount_;
}

// Holds the lifeline rather than the component, so one destroyed before its first frame can be
// recognized and skipped.
void World::scheduleFirstFrame(Component& c) { firstFramePending_.push_back(c.lifeline()); }

// Must be called after any change to live_, started_ or the pending-destroy mark. It works out
// membership afresh for each hook, and joining or leaving twice has no effect, so an extra call
// does no harm.
void World::runnableChanged(Component& c) {
    ++componentsRevision_;
    const bool canRun = c.worldIndex_ != kNoSlot && c.live_ && c.started_ && !c.destroyPending();
    for (int h = 0; h < kHookListCount; ++h) {
        if (canRun && (c.hooks_ & kHookBits[h]))
            joinRunList(h, c);
        else
            leaveRunList(h, c);
    }
}

void World::joinRunList(int h, Component& c) {
    if (c.inRunList_[h]) return;
    c.inRunList_[h] = true;
    RunList& list = runLists_[h];
    // list.order holds the world index of each entry, including entries that are now null. That
    // keeps the list searchable by halving without touching the components themselves.
    const auto at = std::lower_bound(list.order.begin(), list.order.end(), c.worldIndex_);
    const auto index = static_cast<std::size_t>(at - list.order.begin());
    // The entry of a component that left and comes back is still in its place.
    if (at != list.order.end() && *at == c.worldIndex_) {
        list.components[index] = &c;
        --runListNulls_;
        return;
    }
    if (passList_ == h) {
        // The list under way takes it once the hook now running returns (insertJoined), so
        // that the pass need not keep its place in the World at every call.
        passJoins_.push_back(&c);
        passMoved_ = true;
        return;
    }
    list.order.insert(at, c.worldIndex_);
    list.components.insert(list.components.begin() + static_cast<std::ptrdiff_t>(index), &c);
}

// Returns the adjusted place of the pass. Say it is at index 3 with end 10. An entry landing at
// index 2 makes that 4 and 11, so the loop goes on with the same neighbour as before. One landing
// at index 6 leaves the place alone and makes the end 11, provided it was registered before the
// pass began.
World::PassPlace World::insertJoined(int h, PassPlace pass) {
    RunList& list = runLists_[h];
    for (Component* c : passJoins_) {
        const auto place = std::lower_bound(list.order.begin(), list.order.end(), c->worldIndex_);
        const auto index = static_cast<std::size_t>(place - list.order.begin());
        list.order.insert(place, c->worldIndex_);
        list.components.insert(list.components.begin() + static_cast<std::ptrdiff_t>(index), c);
        // Behind the pass's place: its turn in this pass is over. Ahead of it: reached in
        // this pass when it was registered before the pass began (every such entry lies
        // before the pass's end); one registered during the pass waits for the next.
        if (index <= pass.at) {
            ++pass.at;
            ++pass.end;
        } else if (c->worldIndex_ < passOrderEnd_) {
            ++pass.end;
        }
    }
    passJoins_.clear();
    return pass;
}

void World::leaveRunList(int h, Component& c) {
    if (!c.inRunList_[h]) return;
    c.inRunList_[h] = false;
    if (passList_ == h && !passJoins_.empty()) {
        // One that joined during the hook now running and leaves again was never put in.
        if (auto it = std::find(passJoins_.begin(), passJoins_.end(), &c); it != passJoins_.end()) {
            passJoins_.erase(it);
            return;
        }
    }
    RunList& list = runLists_[h];
    const auto at = std::lower_bound(list.order.begin(), list.order.end(), c.worldIndex_);
    const auto index = static_cast<std::size_t>(at - list.order.begin());
    if (at != list.order.end() && *at == c.worldIndex_ && list.components[index] == &c) {
        // The entry becomes null while its index stays in order. A pass under way skips it,
        // nothing shifts, and a component that comes back reuses the place.
        list.components[index] = nullptr;
        ++runListNulls_;
    }
}

static void logHookException(const Component& c, const char* hook, const std::exception& e) {
    logError(std::string("Exception in ") + hook + " of " + c.typeName() + " on " + c.sceneObject().path() + ": " + e.what());
}

// Used for hooks called one at a time. A std::exception is logged and goes no further, so one
// failing component does not keep the others from their hooks.
static void runHook(Component& c, const char* hook, void (Component::*fn)()) {
    try {
        (c.*fn)();
    } catch (const std::exception& e) {
        logHookException(c, hook, e);
    }
}

// How many places ahead a pass asks for the component it will call next.
constexpr std::size_t kPrefetchAhead = 16;

template <class Fn>
void World::runPass(int h, const char* hook, Fn&& fn) {
    // Components that join during the pass are visited only from the next pass on, unless
    // they were in the list already and come back ahead of the pass (see joinRunList).
    passList_ = h;
    // Components registered from here on get an index of at least this value, by which
    // insertJoined recognizes them as newcomers.
    passOrderEnd_ = components_.size();
    // A plain run of calls, its place kept in registers; after a call that made components join
    // the list (passMoved_) they are put in and the place moves with them. A hook that throws is
    // logged and the pass goes on with the next component.
    std::size_t at = 0, end = runLists_[h].components.size();
    // The pointer stays valid between calls because joins to this list are postponed, leaving only
    // writes a null, and compaction waits for the end of the step. After an insertion it has to be
    // fetched again, as the array may have moved.
    Component* const* entries = runLists_[h].components.data();
    for (; at < end; ++at) {
        Component* const current = entries[at];
        // Each component lies in memory of its own, and reading it (its table of hooks first)
        // is most of what a call costs in a large scene; asking for the one some places ahead
        // lets those reads overlap. (An empty place asks for address 0, which never faults.)
        if (at + kPrefetchAhead < end) __builtin_prefetch(entries[at + kPrefetchAhead]);
        if (!current) continue;
        try {
            fn(*current);
        } catch (const std::exception& e) {
            logHookException(*current, hook, e);
        }
        if (passMoved_) {
            passMoved_ = false;
            const PassPlace moved = insertJoined(h, {at, end});
            at = moved.at;
            end = moved.end;
            entries = runLists_[h].components.data();
        }
    }
    // No list is under way any more, so joins go straight into their list again.
    passList_ = -1;
}

// One frame. Time is advanced before any hook runs, so the hooks of a frame agree on it. The order
// of the phases is part of the contract with components: a hook may rely on what earlier phases
// have written.
void World::step() {
    g_current = this;
    inFrame_ = true;
    double dt = clock_->nextFrameDelta();
    time_.frameCount += 1;
    time_.unscaledDeltaTime = dt;
    // Scaled time drives physics, coroutine waits and timed calls, so a timeScale of 0 halts them
    // while unscaledTime goes on.
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    Logger::setFrameStamp(time_.frameCount, time_.time);

    // 1. events from worker threads and the host
    ++tick_;
    for (auto& listener : frameStartListeners_) listener();
    MainThreadQueue::instance().drain();
    // A load found ready here is queued and takes effect in the last phase of this same frame.
    pollAsyncLoads();

    // 2. first-frame hooks (components that become ready during this pass get theirs too)
    ++tick_;
    runFirstFrameHooks();
    for (auto& listener : trackingPhaseListeners_) listener();

    // 3. physics steps
    ++tick_;
    // The cap limits how many physics steps one long frame can cause. Without it, slow steps would
    // make the next frame longer still and call for even more of them.
    physicsAccumulator_ += std::min(time_.deltaTime, time_.maximumDeltaTime);
    // Whole fixed steps are taken and the rest is carried over: with a step of 0.02 and 0.05
    // accumulated, two steps run and 0.01 remains. The small tolerance lets a sum that rounding
    // left just under a full step count as one.
    while (physicsAccumulator_ + 1e-9 >= time_.fixedDeltaTime) {
        physicsAccumulator_ -= time_.fixedDeltaTime;
        runPass(kPhysicsList, "physics step", [](Component& c) { c.onPhysicsStep(); });
        for (auto& stepper : physicsSteppers_) stepper(time_.fixedDeltaTime);
    }

    // 4. every-frame hooks
    ++tick_;
    runPass(kFrameList, "every frame", [](Component& c) { c.onFrame(); });

    // 5. Routines and repeating calls
    ++tick_;
    runRoutinePhase(false);
    runInvokes();

    // 6. animation: clocks advance and clips are sampled, writing transforms and properties, so
    // what a clip animates wins over what a Behaviour or a Routine set earlier in this frame,
    // and after-frame hooks (followers, cameras) and the renderer see the animated pose.
    ++tick_;
    runPass(kSampleAnimationList, "animation sampling", [](Component& c) { c.onSampleAnimation(); });

    // 7. after-every-frame hooks
    ++tick_;
    runPass(kAfterFrameList, "after frame", [](Component& c) { c.onAfterFrame(); });

    // 8. render
    ++tick_;
    if (render_) render_();

    // 9. end of frame
    ++tick_;
    runRoutinePhase(true);

    // 10. destruction and scene switches
    ++tick_;
    // Destruction goes before the switch, so objects already marked are gone when the old scene is
    // taken down.
    processDestroyQueue();
    processSceneRequests();
    compactRoutines();
    // Compaction costs time in proportion to the lists, so it waits until there are more than 64
    // holes and they outnumber the occupied places. With 100 holes, a list of 150 is compacted and
    // one of 250 is not.
    if (compactRequested_ || (liveNullCount_ > 64 && liveNullCount_ * 2 > components_.size()) ||
        (runListNulls_ > 64 && runListNulls_ * 2 > runLists_[kFrameList].components.size()))
        compactNow();
    inFrame_ = false;
}

void World::runFirstFrameHooks() {
    // In registration order, like the other passes; a hook may enable or add more, which get theirs in this pass too.
    while (!firstFramePending_.empty()) {
        // The batch is taken out so that hooks can schedule more components while it is processed.
        // Those form the next batch and run after this one, even when their index is lower.
        std::vector<std::shared_ptr<Lifeline>> batch;
        batch.swap(firstFramePending_);
        std::vector<std::pair<std::size_t, std::shared_ptr<Lifeline>>> ready;
        ready.reserve(batch.size());
        for (auto& life : batch)
            if (life->object) ready.emplace_back(static_cast<Component*>(life->object)->worldIndex_, std::move(life));
        std::stable_sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [index, life] : ready) {
            if (!life->object) continue;  // destroyed by an earlier hook of this pass
            auto* c = static_cast<Component*>(life->object);
            // Things may have changed since scheduling: the component may have been disabled,
            // unregistered or already started through a double entry. One that was disabled is
            // scheduled again when it is next enabled.
            if (c->worldIndex_ == kNoSlot || !c->live_ || c->started_ || c->destroyPending()) continue;
            // Set before runnableChanged, which admits started components only, and before the
            // hook, so a hook that throws is not tried again. The component is now in its run
            // lists and can get its physics and frame hooks in this same step.
            c->started_ = true;
            runnableChanged(*c);
            runHook(*c, "first frame", &Component::onFirstFrame);
        }
    }
}

void World::runFrames(int n) {
    for (int i = 0; i < n; ++i) step();
}

void World::setApplicationPaused(bool paused) {
    // The count is fixed first and slots are read by index, since a hook may register components
    // and make the vector grow. Those added on the way are not told.
    const std::size_t n = components_.size();
    for (std::size_t i = 0; i < n; ++i)
        if (Component* c = components_[i]; c && c->live_) c->onApplicationPause(paused);
}

// ---- Routines

RoutineHandle World::startRoutine(Behaviour& owner, Routine routine) {
    if (!routine.valid()) return {};
    auto entry = std::make_unique<RoutineEntry>();
    entry->owner = &owner;
    entry->ownerLife = owner.lifeline();
    entry->handle = routine.release();
    entry->state = std::make_shared<RoutineState>();
    RoutineHandle handle(entry->state);
    // The entry lives in its own allocation, so this reference holds even if the routine starts
    // others and routines_ grows.
    RoutineEntry& e = *entry;
    routines_.push_back(std::move(entry));
    if (!owner.sceneObject().activeInHierarchy() || owner.destroyPending()) {
        // A Routine cannot start on an inactive object.
        logError("Routine not started: the object '" + owner.sceneObject().path() + "' is inactive");
        finishRoutine(e);
        return handle;
    }
    resume(e);
    return handle;
}

void World::resume(RoutineEntry& e) {
    // While this flag is set, the stop methods just leave a request, because destroying a
    // coroutine from within its own call is undefined. The request is honoured below as soon as
    // the routine yields.
    e.running = true;
    e.handle.resume();
    e.running = false;
    // Reading the promise after the last line has run requires that the coroutine suspends at its
    // end instead of freeing itself; finishRoutine does the freeing.
    auto& promise = e.handle.promise();
    if (promise.error) {
        try {
            std::rethrow_exception(promise.error);
        } catch (const std::exception& ex) {
            logError(std::string("Exception in a routine of ") + (e.ownerLife->object ? e.owner->typeName() : std::string("a destroyed component")) + ": " + ex.what());
        } catch (...) {
            logError("Exception in a routine");
        }
        finishRoutine(e);
        return;
    }
    if (e.handle.done() || e.stopRequested) {
        finishRoutine(e);
        return;
    }
    noteSuspended(e);
}

// Notes when the wait began. A wait of 0.5 seconds begun at time 10 may end at 10.5, measured in
// scaled time.
void World::noteSuspended(RoutineEntry& e) {
    e.issuedFrame = time_.frameCount;
    e.issuedTick = tick_;
    auto& promise = e.handle.promise();
    if (promise.wait == WaitKind::Seconds) e.resumeAt = time_.time + promise.waitSeconds;
}

// The one place that ends an entry, and a second call does nothing. The shared state tells
// outstanding handles that the routine is over, and destroying the frame runs the destructors of
// its local variables. The entry itself stays in the list until compactRoutines.
void World::finishRoutine(RoutineEntry& e) {
    if (e.finished) return;
    e.finished = true;
    e.state->done = true;
    if (e.handle) {
        e.handle.destroy();
        e.handle = {};
    }
}

// Called twice per frame, and each wait kind is served by one of the two calls. Routines started
// during the phase lie beyond n and are left for a later phase. Whether the owner is enabled is
// not asked here; stopping routines on deactivation is up to the code that calls stopRoutines.
void World::runRoutinePhase(bool endOfFrame) {
    const long phase = tick_;
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        RoutineEntry& e = *routines_[i];
        if (e.finished || e.running) continue;
        if (!e.ownerLife->object) {
            finishRoutine(e);
            continue;
        }
        // A wait begun in this phase is not answered by it, so a routine advances at most once per
        // phase. A wait for the end of the frame begun here has a lower tick than the end-of-frame
        // call and is served in the same frame.
        if (e.issuedTick >= phase) continue;
        auto& promise = e.handle.promise();
        bool ready = false;
        switch (promise.wait) {
            case WaitKind::EndOfFrame: ready = endOfFrame; break;
            // The frame comparison matters for a routine started from a frame hook. Its tick is
            // already older than this phase, yet it has to wait for the following frame. Condition
            // and None have no such test and may go on in the frame they began.
            case WaitKind::NextFrame: ready = !endOfFrame && e.issuedFrame < time_.frameCount; break;
            // Even a wait of zero seconds lasts until the next frame.
            case WaitKind::Seconds: ready = !endOfFrame && e.issuedFrame < time_.frameCount && time_.time + 1e-9 >= e.resumeAt; break;
            case WaitKind::Condition: ready = !endOfFrame && (!promise.condition || promise.condition()); break;
            case WaitKind::None: ready = !endOfFrame; break;
        }
        if (ready) resume(e);
    }
}

void World::compactRoutines() {
    // Entries are removed here and not in finishRoutine, since the loops over routines_ may still
    // be on their way through the list.
    std::erase_if(routines_, [](const std::unique_ptr<RoutineEntry>& e) { return e->finished && !e->running; });
}

void World::stopRoutines(Behaviour& owner) {
    for (auto& e : routines_) {
        if (e->owner != &owner || e->finished) continue;
        if (e->running) e->stopRequested = true;
        else finishRoutine(*e);
    }
}

// The handle is matched by its shared state, so it cannot stop a routine that belongs to another
// owner, and an outdated handle finds nothing.
void World::stopRoutine(Behaviour& owner, const RoutineHandle& handle) {
    for (auto& e : routines_) {
        if (e->owner != &owner || e->finished || e->state != handle.state()) continue;
        if (e->running) e->stopRequested = true;
        else finishRoutine(*e);
    }
}

std::size_t World::routineCount(const Behaviour& owner) const {
    std::size_t n = 0;
    // A routine that has asked to stop but is still running no longer counts, so the number is
    // right immediately after stopRoutines.
    for (auto& e : routines_)
        if (e->owner == &owner && !e->finished && !e->stopRequested) ++n;
    return n;
}

std::size_t World::routineCount() const {
    std::size_t n = 0;
    for (auto& e : routines_)
        if (!e->finished && !e->stopRequested) ++n;
    return n;
}

// ---- repeating calls

void World::addInvoke(Behaviour& owner, const std::string& operation, double delay, double rate) {
    InvokeEntry e;
    e.owner = &owner;
    e.ownerLife = owner.lifeline();
    e.operation = operation;
    e.nextTime = time_.time + std::max(0.0, delay);
    e.rate = rate;
    e.issuedTick = tick_;
    invokes_.push_back(std::move(e));
}

// A null operation cancels all calls of the owner. Entries are only marked, because the request
// may come from a call that runInvokes is making; the marked ones are erased at the end of its
// loop.
void World::cancelInvokes(Behaviour& owner, const std::string* operation) {
    for (auto& e : invokes_)
        if (e.owner == &owner && (!operation || e.operation == *operation)) e.cancelled = true;
}

bool World::isInvoking(const Behaviour& owner, const std::string& operation) const {
    for (auto& e : invokes_)
        if (e.owner == &owner && !e.cancelled && e.operation == operation) return true;
    return false;
}

void World::runInvokes() {
    const long phase = tick_;
    const std::size_t n = invokes_.size();
    // Entries are reached by index each time, and the owner and operation are copied out, because
    // the called operation may add entries and make the vector move its contents.
    for (std::size_t i = 0; i < n; ++i) {
        if (invokes_[i].cancelled || invokes_[i].issuedTick >= phase) continue;
        auto life = invokes_[i].ownerLife.lock();
        if (!life || !life->object) {
            invokes_[i].cancelled = true;
            continue;
        }
        if (time_.time + 1e-9 < invokes_[i].nextTime) continue;
        Behaviour* owner = invokes_[i].owner;
        std::string op = invokes_[i].operation;
        // Done before the call, so the operation can cancel itself without being overruled. The
        // next time counts from the planned one, not from now: with rate 0.1, planned time 1.0 and
        // current time 1.35, one call is made and the next is due at 1.1. Late calls are thus
        // caught up one per frame.
        if (invokes_[i].rate > 0.0) invokes_[i].nextTime += invokes_[i].rate;
        else invokes_[i].cancelled = true;
        try {
            // False means that the operation could not be called, so the entry is dropped. An
            // exception is logged and leaves a repeating call in place.
            if (!registry_.invoke(*owner, op)) {
                logError("Trying to Invoke method: " + owner->typeName() + "." + op + " couldn't be called.");
                invokes_[i].cancelled = true;
            }
        } catch (const std::exception& ex) {
            logError("Exception in " + owner->typeName() + "." + op + ": " + ex.what());
        }
    }
    std::erase_if(invokes_, [](const InvokeEntry& e) { return e.cancelled; });
}

// ---- objects

Scene& World::createScene(const std::string& name) {
    scenes_.push_back(std::make_unique<Scene>(*this, name, catalog_.buildIndexOf(name)));
    if (!activeScene_) activeScene_ = scenes_.back().get();
    return *scenes_.back();
}

Scene& World::survivorsScene() { return *scenes_.front(); }

Scene* World::activeScene() const { return activeScene_; }

std::vector<Scene*> World::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_) out.push_back(s.get());
    return out;
}

// Without a scene argument the object goes into the active scene, and a scene is created if there
// is none.
SceneObject& World::createObject(const std::string& name, Scene* scene) {
    if (!scene) scene = activeScene_ ? activeScene_ : &createScene("Untitled");
    auto obj = std::make_unique<SceneObject>(name);
    SceneObject& ref = *obj;
    std::vector<std::unique_ptr<SceneObject>> roots;
    roots.push_back(std::move(obj));
    adopt(*scene, std::move(roots));
    return ref;
}

// An object's components come before those of its children, so in a freshly adopted tree the hooks
// of the passes reach parents first.
static void registerAll(World& world, SceneObject& o) {
    for (auto& c : o.components()) world.registerComponent(*c);
    for (auto& ch : o.children()) registerAll(world, *ch);
}

// Works in three rounds: attach, register, activate. If a root were activated before the others
// were attached, its onCreate could look for objects that no scene holds yet.
void World::adopt(Scene& scene, std::vector<std::unique_ptr<SceneObject>> roots) {
    std::vector<SceneObject*> added;
    for (auto& r : roots) {
        r->parent_ = nullptr;
        r->setSceneRecursive(&scene);
        // Forced to false so that refreshHierarchy sees a change and wakes the components of an
        // active root.
        r->activeInHierarchy_ = false;
        added.push_back(r.get());
        scene.roots_.push_back(std::move(r));
    }
    for (SceneObject* o : added) registerAll(*this, *o);
    // Creation and enable hooks run once the whole set is in place, so references between them hold.
    for (SceneObject* o : added) {
        // A hook of an earlier root may have destroyed this one, and the reference notices that
        // where the plain pointer in added would dangle.
        Ref<SceneObject> keep(o);
        if (keep) o->refreshHierarchy(true);
    }
}

void World::adoptUnder(SceneObject& parent, std::unique_ptr<SceneObject> object) {
    SceneObject* o = object.get();
    o->parent_ = &parent;
    o->setSceneRecursive(parent.scene_);
    o->activeInHierarchy_ = false;
    parent.children_.push_back(std::move(object));
    registerAll(*this, *o);
    // Under an inactive parent nothing changes here, so no hook runs; onCreate waits until the
    // parent becomes active.
    o->refreshHierarchy(parent.activeInHierarchy_);
}

// Copies first and redirects references afterwards, because a field may refer to an object that
// has not been copied yet. Creation and activation state is not taken over, so the copy starts
// afresh when it is adopted. It belongs to no scene until then.
std::unique_ptr<SceneObject> World::cloneDetached(const SceneObject& original) {
    std::map<const Object*, Object*> mapping;
    std::vector<std::pair<const Component*, Component*>> pairs;
    std::function<std::unique_ptr<SceneObject>(const SceneObject&)> copyTree = [&](const SceneObject& src) {
        auto dst = std::make_unique<SceneObject>(src.name);
        dst->tag = src.tag;
        dst->layer = src.layer;
        dst->activeSelf_ = src.activeSelf_;
        dst->assetSource_ = src.assetSource_;
        dst->transform_.localPosition = src.transform_.localPosition;
        dst->transform_.localRotation = src.transform_.localRotation;
        dst->transform_.localScale = src.transform_.localScale;
        mapping[&src] = dst.get();
        for (auto& c : src.components_) {
            // Components awaiting destruction are not carried into the copy.
            if (c->destroyPending()) continue;
            const Component& component = *c;
            const TypeInfo* info = c->typeInfo() ? c->typeInfo() : registry_.find(std::type_index(typeid(component)));
            if (!info || !info->factory) {
                logError("Cannot copy component " + c->typeName() + " of " + src.path() + ": its type is not registered");
                continue;
            }
            std::unique_ptr<Component> copy = info->factory();
            copy->typeInfo_ = info;
            copy->hooks_ = info->hooks;
            copy->object_ = dst.get();
            copy->enabled_ = c->enabled_;
            for (const FieldInfo* f : info->allFields())
                if (f->copy) f->copy(*c, *copy);
            mapping[c.get()] = copy.get();
            pairs.emplace_back(c.get(), copy.get());
            dst->components_.push_back(std::move(copy));
        }
        for (auto& ch : src.children_) {
            auto childCopy = copyTree(*ch);
            childCopy->parent_ = dst.get();
            dst->children_.push_back(std::move(childCopy));
        }
        return dst;
    };
    auto root = copyTree(original);
    // References inside the copied tree move to the copies, others stay. If a component of A
    // refers to its child B and to an outside object C, the copy refers to the new B and to the
    // same C.
    Remapper remapper{[&](Object* o) -> Object* {
        auto it = mapping.find(o);
        return it == mapping.end() ? o : it->second;
    }};
    for (auto& [src, dst] : pairs) {
        const TypeInfo* info = dst->typeInfo();
        for (const FieldInfo* f : info->allFields())
            if (f->remap) f->remap(*dst, remapper);
    }
    return root;
}

SceneObject* World::instantiate(const SceneObject& original, SceneObject* parent, bool worldPositionStays) {
    auto copy = cloneDetached(original);
    SceneObject* raw = copy.get();
    if (parent) {
        // Read from the original, since the copy takes over local values that would mean a
        // different place under the new parent. Without a parent, the local values are kept as
        // they are and worldPositionStays is not consulted.
        glm::vec3 pos = original.transform().position();
        glm::quat rot = original.transform().rotation();
        adoptUnder(*parent, std::move(copy));
        if (worldPositionStays) {
            raw->transform().setPosition(pos);
            raw->transform().setRotation(rot);
        }
    } else {
        Scene* scene = activeScene_ ? activeScene_ : &createScene("Untitled");
        std::vector<std::unique_ptr<SceneObject>> roots;
        roots.push_back(std::move(copy));
        adopt(*scene, std::move(roots));
    }
    return raw;
}

void World::destroy(SceneObject* object, double delaySeconds) {
    if (!object || object->destroyPending()) return;
    if (delaySeconds > 0.0) {
        // The object is not marked yet, so it lives on normally and can still be destroyed sooner.
        // Requested at time 3 with a delay of 2, it is due once scaled time reaches 5.
        delayedDestroys_.push_back({object->lifeline(), time_.time + delaySeconds});
        return;
    }
    object->markDestroyPending();
    destroyQueue_.push_back(object->lifeline());
}

// The component leaves its run lists at once, even in the middle of a pass, but stays attached to
// its object until the queue is processed.
void World::destroy(Component* component) {
    if (!component || component->destroyPending()) return;
    component->markDestroyPending();
    runnableChanged(*component);
    destroyQueue_.push_back(component->lifeline());
}

// Runs the farewell hooks while the whole tree is still allocated, so a component's onDestroy can
// still reach its parents and siblings; the caller frees the memory afterwards. onDisable goes to
// live components and onDestroy to those whose onCreate has run.
void World::tearDownObject(SceneObject& object) {
    // Children first, then the object's own components.
    for (auto& ch : object.children_) tearDownObject(*ch);
    for (auto& c : object.components_) {
        // A component that was neither registered nor created has had no part in this World, so
        // there is nothing to undo.
        if (c->worldIndex_ == static_cast<std::size_t>(-1) && !c->created_) continue;
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) stopRoutines(*b);
        if (c->live_) {
            c->live_ = false;
            runnableChanged(*c);
            runHook(*c, "disable", &Component::onDisable);
        }
        if (c->created_) runHook(*c, "destroy", &Component::onDestroy);
        for (auto& l : destroyListeners_) l(*c);
        unregisterComponent(*c);
        // Coming last, this also drops timed calls that the disable or destroy hook has added.
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) cancelInvokes(*b, nullptr);
    }
    for (auto& l : destroyListeners_) l(object);
}

void World::destroyObjectNow(std::unique_ptr<SceneObject> object) {
    if (!object) return;
    tearDownObject(*object);
    object.reset();
}

// Follows the order of tearDownObject for a single component and then takes it out of its object.
// The reference c is dangling when the method returns.
void World::destroyComponentNow(Component& c) {
    SceneObject& owner = c.sceneObject();
    if (auto* b = dynamic_cast<Behaviour*>(&c)) {
        stopRoutines(*b);
        cancelInvokes(*b, nullptr);
    }
    if (c.live_) {
        c.live_ = false;
        runnableChanged(c);
        runHook(c, "disable", &Component::onDisable);
    }
    if (c.created_) runHook(c, "destroy", &Component::onDestroy);
    for (auto& l : destroyListeners_) l(c);
    unregisterComponent(c);
    auto& list = owner.components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            // Moved out first so that the list is already closed up when the component's
            // destructor runs at the end of this block.
            std::unique_ptr<Component> doomed = std::move(*it);
            list.erase(it);
            break;
        }
}

void World::destroyImmediate(SceneObject* object) {
    // An object outside every scene belongs to whoever built it (a loader, a template): not ours to free.
    if (!object || !object->scene_) return;
    auto owned = object->detachFromParent();
    destroyObjectNow(std::move(owned));
}

void World::destroyImmediate(Component* component) {
    if (component) destroyComponentNow(*component);
}

void World::processDestroyQueue() {
    // Objects whose delay is over join the queue first and are therefore destroyed in this same
    // call. Resetting the target marks the entry as used, and the erase below also clears those
    // whose object has died in the meantime.
    for (auto& d : delayedDestroys_) {
        auto life = d.target.lock();
        if (life && life->object && time_.time + 1e-9 >= d.at) {
            destroy(static_cast<SceneObject*>(life->object));
            d.target.reset();
        }
    }
    std::erase_if(delayedDestroys_, [](const DelayedDestroy& d) { return d.target.expired(); });
    // Hooks may ask for more destruction while a batch is processed. The requests collect in the
    // emptied queue, and the loop goes round again until none are left.
    while (!destroyQueue_.empty()) {
        auto batch = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& weak : batch) {
            auto life = weak.lock();
            // Nothing to do if an earlier entry of the batch took this one along, such as a child
            // whose parent was destroyed before it.
            if (!life || !life->object) continue;
            Object* o = life->object;
            if (auto* obj = dynamic_cast<SceneObject*>(o)) {
                if (!obj->scene_) continue;
                destroyObjectNow(obj->detachFromParent());
            } else if (auto* c = dynamic_cast<Component*>(o)) {
                destroyComponentNow(*c);
            }
        }
    }
}

void World::dontDestroyOnLoad(SceneObject& object) {
    // Survival applies to whole trees: a child takes its root, and so its siblings, along. The
    // components stay registered and no hooks run, since only the owning scene changes.
    SceneObject* root = &object;
    while (root->parent_) root = root->parent_;
    if (root->scene_ == scenes_.front().get()) return;
    auto owned = root->detachFromParent();
    if (!owned) return;
    owned->setSceneRecursive(scenes_.front().get());
    scenes_.front()->roots_.push_back(std::move(owned));
}

// The path keeps plain pointers, so fn must not free objects that the walk is still inside. It
// must not add or remove scenes either, as the outer loop iterates over them directly.
void World::forEachObject(const std::function<void(SceneObject&)>& fn) const {
    // Depth first, each object before its children; children and roots added by fn on the way
    // are visited too. Each level keeps the place of the next child to visit.
    std::vector<std::pair<SceneObject*, std::size_t>> path;
    for (auto& s : scenes_)
        for (std::size_t r = 0; r < s->roots_.size(); ++r) {
            SceneObject* root = s->roots_[r].get();
            fn(*root);
            path.emplace_back(root, 0);
            while (!path.empty()) {
                auto& [object, next] = path.back();
                if (next >= object->children_.size()) {
                    path.pop_back();
                    continue;
                }
                // The place is advanced before the emplace_back below, which may move the vector
                // and leave object and next dangling.
                SceneObject* child = object->children_[next++].get();
                fn(*child);
                path.emplace_back(child, 0);
            }
        }
}

static SceneObject* findPath(const std::vector<std::unique_ptr<Scene>>& scenes, std::string_view path, bool activeOnly) {
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& s : scenes)
        for (auto& r : s->roots()) {
            if (r->name != first) continue;
            SceneObject* found = slash == std::string_view::npos ? r.get() : r->findChild(path.substr(slash + 1));
            // An inactive match does not end the search when activeOnly is set; a later root of
            // the same name may still provide an active one.
            if (found && (!activeOnly || found->activeInHierarchy())) return found;
        }
    return nullptr;
}

// A text with a slash is a path that starts at a root, while a plain name matches at any depth.
// The first active match wins, and since the survivors' scene comes first, its objects take
// precedence.
SceneObject* World::find(std::string_view nameOrPath) const {
    if (nameOrPath.find('/') != std::string_view::npos) return findPath(scenes_, nameOrPath, true);
    SceneObject* found = nullptr;
    forEachObject([&](SceneObject& o) {
        if (!found && o.activeInHierarchy() && o.name == nameOrPath) found = &o;
    });
    return found;
}

SceneObject* World::findByPath(std::string_view path) const { return findPath(scenes_, path, false); }

SceneObject* World::findWithTag(std::string_view tag) const {
    SceneObject* found = nullptr;
    forEachObject([&](SceneObject& o) {
        if (!found && o.activeInHierarchy() && o.tag == tag) found = &o;
    });
    return found;
}

std::vector<SceneObject*> World::findAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    forEachObject([&](SceneObject& o) {
        if (o.activeInHierarchy() && o.tag == tag) out.push_back(&o);
    });
    return out;
}

// ---- assets

std::shared_ptr<void> World::cachedAsset(const std::string& key) const {
    auto it = assets_.find(key);
    return it == assets_.end() ? nullptr : it->second;
}

void World::cacheAsset(const std::string& key, std::shared_ptr<void> asset) { assets_[key] = std::move(asset); }

std::shared_ptr<CompletedOperation> World::unloadUnusedAssets() {
    for (auto it = assets_.begin(); it != assets_.end();) {
        // A count of one means that the cache is the last owner. An asset kept by another cached
        // asset can become unused only during this loop and may then remain until the next call.
        if (it->second.use_count() <= 1) it = assets_.erase(it);
        else ++it;
    }
    return std::make_shared<CompletedOperation>();
}

void World::collectGarbage() {
    if (inFrame_) {
        // The hook, Routine or press that asked may be in the middle of a pass over these lists.
        compactRequested_ = true;
        return;
    }
    compactNow();
}

// Must not run during a pass, since it shifts entries and renumbers components. The components are
// renumbered first and the run lists take over the new indexes; relative order does not change, so
// the lists stay sorted. With B gone from A, B, C, component C moves from index 2 to 1.
void World::compactNow() {
    compactRequested_ = false;
    std::erase(components_, nullptr);
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->worldIndex_ = i;
    for (int h = 0; h < kHookListCount; ++h) {
        RunList& list = runLists_[h];
        std::erase(list.components, nullptr);
        list.order.resize(list.components.size());
        for (std::size_t i = 0; i < list.components.size(); ++i) list.order[i] = list.components[i]->worldIndex_;
    }
    liveNullCount_ = 0;
    runListNulls_ = 0;
    compactRoutines();
}

// ---- scene switching

void World::setSceneCatalog(SceneCatalog catalog) { catalog_ = std::move(catalog); }

// Only files the request; the current scene stays until the last phase of the frame. An unknown
// name is logged and changes nothing.
void World::loadScene(const std::string& name) {
    auto source = catalog_.byName(name);
    if (!source) {
        logError("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return;
    }
    queueSwitch(SceneRequest{source, catalog_.buildIndexOf(name), {}, nullptr, nullptr});
}

void World::loadScene(int buildIndex) {
    auto source = catalog_.byBuildIndex(buildIndex);
    if (!source) {
        logError("Scene with build index " + std::to_string(buildIndex) + " couldn't be loaded because it has not been added to the build settings");
        return;
    }
    queueSwitch(SceneRequest{source, buildIndex, {}, nullptr, nullptr});
}

void World::queueSwitch(SceneRequest request) {
    // The last request of a frame wins; an asynchronous load it replaces ends without a scene.
    if (pendingSwitch_ && pendingSwitch_->operation && pendingSwitch_->operation != request.operation)
        finishOperation(*pendingSwitch_->operation, "replaced by a later scene switch");
    pendingSwitch_ = std::move(request);
}

// Covers success and failure alike: the operation ends with full progress, and a non-empty error
// tells that no scene came of it. done_ is set last, after the result has been filled in.
void World::finishOperation(SceneLoadOperation& op, const std::string& error) {
    op.error_ = error;
    op.progress_ = 1.0f;
    op.queued_ = false;
    op.done_ = true;
}

void World::unloadAllScenesExceptSurvivors() {
    while (scenes_.size() > 1) {
        std::unique_ptr<Scene> scene = std::move(scenes_.back());
        // Taken off the list before its objects are torn down, so searches made by their hooks no
        // longer find this scene.
        scenes_.pop_back();
        auto& roots = scene->roots_;
        while (!roots.empty()) {
            std::unique_ptr<SceneObject> obj = std::move(roots.back());
            roots.pop_back();
            destroyObjectNow(std::move(obj));
        }
        scene->loaded_ = false;
    }
    activeScene_ = nullptr;
    // Clears what the hooks have queued during the unloading, so it does not linger into the next
    // scene.
    processDestroyQueue();
}

Scene& World::loadSceneNow(const SceneSource& source, int buildIndex) {
    auto text = source.read ? source.read() : std::nullopt;
    if (!text) throw SceneError(source.origin, "", "", "cannot read the scene file");
    return activateScene(source, SceneLoader::parse(*text, source.origin), buildIndex);
}

Scene& World::activateScene(const SceneSource& source, const nlohmann::json& document, int buildIndex) {
    // The new tree is built completely while the old scene is still in place. An error in the file
    // therefore leaves the running scene as it was, at the price of having both in memory for a
    // moment.
    SceneLoader loader(*this, source.assets, source.origin);
    auto roots = loader.loadScene(document);  // throws before anything is replaced
    unloadAllScenesExceptSurvivors();
    scenes_.push_back(std::make_unique<Scene>(*this, source.name, buildIndex));
    // Set before adopt, so objects created by the new scene's hooks go into this scene.
    activeScene_ = scenes_.back().get();
    adopt(*activeScene_, std::move(roots));
    return *activeScene_;
}

Scene& World::loadSceneNow(const std::string& name) {
    auto source = catalog_.byName(name);
    if (!source) throw SceneError(name, "", "", "the scene is not part of the build");
    return loadSceneNow(*source, catalog_.buildIndexOf(name));
}

void World::processSceneRequests() {
    if (!pendingSwitch_) return;
    // The request is taken out first. If a hook of the new scene asks for another switch, that
    // becomes a fresh request for the next frame instead of being wiped out.
    SceneRequest request = std::move(*pendingSwitch_);
    pendingSwitch_.reset();
    std::string error;
    try {
        // An asynchronous load brings its parsed document along; otherwise the file is read and
        // parsed here.
        if (request.document) activateScene(*request.source, *request.document, request.buildIndex);
        else loadSceneNow(*request.source, request.buildIndex);
    } catch (const std::exception& e) {
        error = e.what();
        logError(std::string("Scene load failed: ") + error);
    }
    if (request.operation) finishOperation(*request.operation, error);
}

std::shared_ptr<SceneLoadOperation> World::loadSceneAsync(const std::string& name) {
    auto op = std::make_shared<SceneLoadOperation>();
    auto source = catalog_.byName(name);
    if (!source) {
        logError("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return nullptr;
    }
    op->source_ = *source;
    op->buildIndex_ = catalog_.buildIndexOf(name);
    startAsyncLoad(op);
    return op;
}

std::shared_ptr<SceneLoadOperation> World::loadSceneAsync(int buildIndex) {
    auto source = catalog_.byBuildIndex(buildIndex);
    if (!source) {
        logError("Scene with build index " + std::to_string(buildIndex) + " couldn't be loaded because it has not been added to the build settings");
        return nullptr;
    }
    auto op = std::make_shared<SceneLoadOperation>();
    op->source_ = *source;
    op->buildIndex_ = buildIndex;
    startAsyncLoad(op);
    return op;
}

std::shared_ptr<SceneLoadOperation> World::loadSceneAsyncByPath(const std::string& path) {
    auto source = catalog_.byPath(path);
    if (!source) {
        logError("Scene '" + path + "' couldn't be loaded because it is not in a loaded bundle");
        return nullptr;
    }
    auto op = std::make_shared<SceneLoadOperation>();
    op->source_ = *source;
    startAsyncLoad(op);
    return op;
}

// The worker reads and parses, and leaves objects, components and the World's caches to the main
// thread. Progress goes from 0.5 after reading to 0.9 after parsing, and reaches 1 when the
// operation is finished.
void World::startAsyncLoad(const std::shared_ptr<SceneLoadOperation>& op) {
    // The worker gets a plain pointer on purpose of ownership: with a shared one it could become
    // the last owner, and the destructor would then try to join its own thread.
    SceneLoadOperation* raw = op.get();
    raw->worker_ = std::thread([raw] {
        try {
            auto text = raw->source_.read ? raw->source_.read() : std::nullopt;
            if (!text) throw SceneError(raw->source_.origin, "", "", "cannot read the scene file");
            raw->progress_ = 0.5f;
            raw->document_ = std::make_shared<nlohmann::json>(SceneLoader::parse(*text, raw->source_.origin));
        } catch (const std::exception& e) {
            raw->workerError_ = e.what();
        }
        raw->progress_ = 0.9f;
        // Set last, on success and failure, as the sign that document_ or workerError_ is ready.
        raw->parsed_ = true;
    });
    asyncLoads_.push_back(op);
}

void World::pollAsyncLoads() {
    for (auto& op : asyncLoads_) {
        if (op->done_ || op->queued_ || !op->parsed_) continue;
        // While activation is not allowed, a finished load waits here, and so does the report of a
        // failed one.
        if (!op->allowSceneActivation) continue;
        // Joined before the worker's results are read, which makes its writes visible to this
        // thread.
        if (op->worker_.joinable()) op->worker_.join();
        if (!op->workerError_.empty()) {
            logError("Scene load failed: " + op->workerError_);
            finishOperation(*op, op->workerError_);
            continue;
        }
        // Activation happens with the scene requests at the end of this frame; the operation is
        // done from then on, so whoever waits for it finds the new scene in place.
        SceneRequest request;
        request.buildIndex = op->buildIndex_;
        request.source = op->source_;
        request.document = op->document_;
        request.operation = op;
        op->queued_ = true;
        // If two loads become ready in the same poll, the second replaces the first, whose
        // operation then ends with an error.
        queueSwitch(std::move(request));
    }
    // Queued operations can leave the list because the pending request keeps them alive.
    std::erase_if(asyncLoads_, [](const std::shared_ptr<SceneLoadOperation>& op) { return op->done_ || op->queued_; });
}

}  // namespace zk

namespace zk {
// Searches by address, so the cost grows with the number of cached assets. An asset outside the
// cache gives an empty key.
std::string World::assetKeyOf(const void* asset) const {
    for (auto& [key, a] : assets_)
        if (a.get() == asset) return key;
    return {};
}
}  // namespace zk
