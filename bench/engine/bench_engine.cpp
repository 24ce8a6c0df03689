// The frame loop with 10,000 Behaviours that have an every-frame hook, against a plain
// loop making the same virtual calls on the same objects in the same run (target: the
// frame costs at most 1.5x the plain loop), and the cost of resuming 10,000 Routines
// that wait for the next frame. Run: bench_engine [benchmark flags]

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/registry.h"
#include "platform/world.h"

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

void BM_FrameLoop(benchmark::State& state) {
    TickerScene scene;
    for (auto _ : state) scene.world->step();
    state.counters["per_behaviour_ns"] =
        benchmark::Counter(static_cast<double>(kBehaviours), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoop)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
    TickerScene scene;
    for (auto _ : state) scene.plainFrame();
    benchmark::DoNotOptimize(static_cast<Ticker*>(scene.behaviours[0])->sum);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

// Both in alternation on the same objects: the ratio is what the target is about.
void BM_FrameLoopOverPlain(benchmark::State& state) {
    TickerScene scene;
    using Clock = std::chrono::steady_clock;
    double frameNs = 0.0, plainNs = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        scene.world->step();
        auto t1 = Clock::now();
        scene.plainFrame();
        auto t2 = Clock::now();
        frameNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = frameNs / n / 1000.0;
    state.counters["plain_us"] = plainNs / n / 1000.0;
    state.counters["ratio"] = plainNs > 0.0 ? frameNs / plainNs : 0.0;
}
BENCHMARK(BM_FrameLoopOverPlain)->Unit(benchmark::kMicrosecond);

void BM_ResumeRoutinesNextFrame(benchmark::State& state) {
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
    for (auto _ : state) world.step();
    benchmark::DoNotOptimize(waiters[0]->resumed);
    if (waiters.back()->resumed < static_cast<long>(state.iterations())) state.SkipWithError("a Routine was not resumed every frame");
    state.counters["per_routine_ns"] =
        benchmark::Counter(static_cast<double>(kBehaviours), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResumeRoutinesNextFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
