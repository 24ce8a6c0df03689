// The frame loop with 10,000 Behaviours that have an every-frame hook, against a plain
// loop making the same virtual calls on the same objects, interleaved in one run:
//   engine_frame      target <= 1.1x
// and the frame loop resuming 10,000 Routines that wait for the next frame, against
// resuming the same number of bare coroutines by hand:
//   engine_routines   no target: what a Routine's bookkeeping costs over a bare resume
// Run: bench_engine [--rounds N]; on two cores: taskset -c 0,1 bench_engine

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

#include "platform/registry.h"
#include "platform/world.h"
#include "paired.h"

namespace {

constexpr int kBehaviours = 10000;

// A little work per call, so that neither loop can be folded away.
class Ticker : public zk::Behaviour {
public:
    void onFrame() override { sum += static_cast<long>(++count) ^ 0x5a; }
    long count = 0;
    long sum = 0;
};

class Waiter : public zk::Behaviour {
public:
    long resumed = 0;
    zk::Routine Wait() {
        for (;;) {
            co_await zk::NextFrame{};
            ++resumed;
        }
    }
};

struct TickerScene {
    zk::TypeRegistry registry;
    std::unique_ptr<zk::World> world;
    std::vector<zk::Component*> behaviours;

    TickerScene() {
        registry.add<Ticker>("Ticker");
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
        for (int i = 0; i < kBehaviours; ++i)
            behaviours.push_back(world->createObject("t" + std::to_string(i)).addComponent<Ticker>());
        world->step();  // first-frame hooks out of the way
    }
    void plainFrame() {
        for (zk::Component* c : behaviours) c->onFrame();
    }
};

// A coroutine that does nothing but wait to be resumed again, the least a Routine can be.
struct BareTask {
    struct promise_type {
        BareTask get_return_object() { return BareTask{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

BareTask bareWaiter(long& resumed) {
    for (;;) {
        co_await std::suspend_always{};
        ++resumed;
    }
}

constexpr int kFramesPerSample = 50;

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 21);

    TickerScene scene;
    report.compare(
        "engine_frame", "World::step, 10k Behaviours",
        [&] {
            return zk::bench::seconds([&] {
                for (int i = 0; i < kFramesPerSample; ++i) scene.world->step();
            }) / kFramesPerSample;
        },
        "plain loop of the same virtual calls",
        [&] {
            return zk::bench::seconds([&] {
                for (int i = 0; i < kFramesPerSample; ++i) scene.plainFrame();
            }) / kFramesPerSample;
        },
        1.1, 1e6, "us");

    zk::TypeRegistry registry;
    registry.add<Waiter>("Waiter");
    zk::World world(registry, std::make_unique<zk::DeterministicClock>());
    std::vector<Waiter*> waiters;
    for (int i = 0; i < kBehaviours; ++i) {
        auto* w = world.createObject("w" + std::to_string(i)).addComponent<Waiter>();
        w->StartRoutine(w->Wait());
        waiters.push_back(w);
    }
    world.step();
    long bareResumed = 0;
    std::vector<BareTask> bare;
    for (int i = 0; i < kBehaviours; ++i) bare.push_back(bareWaiter(bareResumed));
    const long before = waiters.back()->resumed;
    int frames = 0;
    report.compare(
        "engine_routines", "World::step, 10k Routines on NextFrame",
        [&] {
            frames += kFramesPerSample;
            return zk::bench::seconds([&] {
                for (int i = 0; i < kFramesPerSample; ++i) world.step();
            }) / kFramesPerSample;
        },
        "resuming 10k bare coroutines",
        [&] {
            return zk::bench::seconds([&] {
                for (int i = 0; i < kFramesPerSample; ++i)
                    for (auto& t : bare) t.handle.resume();
            }) / kFramesPerSample;
        },
        0.0, 1e6, "us");
    if (waiters.back()->resumed - before != frames) {
        std::fprintf(stderr, "a Routine was not resumed every frame\n");
        return 1;
    }
    for (auto& t : bare) t.handle.destroy();
    if (static_cast<Ticker*>(scene.behaviours[0])->sum == 0) return 1;
    return report.finish();
}
