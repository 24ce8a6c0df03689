#pragma once
// Shared pieces of the engine tests: a fresh registry, World and folder per test,
// a hook log that Behaviours append to, and small Behaviours that record their hooks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {

// The hook order of the running test, as "A.create A.enable A.first ...".
std::string& hookLog();
void note(const std::string& entry);

// Records its lifecycle hooks (physics steps are counted, not logged, unless asked for).
class Recorder : public Behaviour {
public:
    std::string label = "R";
    bool logPhysics = false;
    int physicsSteps = 0;
    int frames = 0;
    int ticks = 0;

    void onCreate() override { note(label + ".create"); }
    void onEnable() override { note(label + ".enable"); }
    void onFirstFrame() override { note(label + ".first"); }
    void onFrame() override {
        ++frames;
        note(label + ".frame");
    }
    void onAfterFrame() override { note(label + ".after"); }
    void onPhysicsStep() override {
        ++physicsSteps;
        if (logPhysics) note(label + ".physics");
    }
    void onDisable() override { note(label + ".disable"); }
    void onDestroy() override { note(label + ".destroy"); }
    void Tick() {
        ++ticks;
        note(label + ".tick");
    }

    static void describe(TypeBuilder<Recorder>& t) { t.field("label", &Recorder::label).op("Tick", &Recorder::Tick); }
};

// Increments a counter when it is destroyed: proves that a Routine's locals were freed.
struct Counted {
    explicit Counted(int& counter) : counter_(&counter) {}
    Counted(const Counted&) = delete;
    ~Counted() { ++*counter_; }
    int* counter_;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        hookLog().clear();
        register_ui(registry);
        registry.add<Recorder>("Recorder");
    }
    void SetUp() override { world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>()); }
    void TearDown() override { world.reset(); }

    // A new active object with a Recorder (or a test's own kind of Recorder) labelled `label`.
    template <class R = Recorder>
    R& recorderOn(const std::string& objectName, const std::string& label) {
        auto r = std::make_unique<R>();
        r->label = label;
        return *static_cast<R*>(world->createObject(objectName).addComponent(std::move(r)));
    }
    // Takes the log recorded so far and clears it.
    std::string takeLog() {
        std::string out = hookLog();
        hookLog().clear();
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // Loads scene JSON text as the active scene.
    Scene& loadText(const std::string& text, const std::string& name = "Test") {
        auto assets = std::make_shared<FolderAssetSource>(dir.path());
        SceneSource src{name, name + ".json", [text] { return std::optional<std::string>(text); }, assets};
        return world->loadSceneNow(src);
    }

    TypeRegistry registry;
    std::unique_ptr<World> world;
    TempDir dir;
};

}  // namespace zk::test
