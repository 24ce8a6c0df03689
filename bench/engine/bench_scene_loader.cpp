// Building objects from a scene document: a flat list and a chain nested to the deepest
// level allowed (100), by object count. The time per object (the "per_object" counter)
// should stay the same as the count grows: building is linear in the size of the document.
// Run: bench_scene_loader [benchmark flags]

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/world.h"

namespace {

std::string flatScene(int objects) {
    std::string text = R"({"objects": [)";
    for (int i = 0; i < objects; ++i) text += (i ? "," : "") + std::string(R"({"name": "o)") + std::to_string(i) + R"(", "position": [1, 2, 3]})";
    return text + "]}";
}

// Chains of `depth` objects, as many as make up `objects`.
std::string chainedScene(int objects, int depth) {
    std::string chain;
    for (int i = 1; i < depth; ++i) chain += R"({"name": "n", "children": [)";
    chain += R"({"name": "leaf"})";
    for (int i = 1; i < depth; ++i) chain += "]}";
    std::string text = R"({"objects": [)";
    for (int i = 0; i < objects / depth; ++i) text += (i ? "," : "") + chain;
    return text + "]}";
}

void build(benchmark::State& state, const std::string& text, int objects) {
    zk::TypeRegistry registry;
    zk::World world(registry, std::make_unique<zk::DeterministicClock>());
    const nlohmann::json doc = zk::SceneLoader::parse(text, "bench.json");
    for (auto _ : state) {
        zk::SceneLoader loader(world, nullptr, "bench.json");
        auto roots = loader.loadScene(doc);
        benchmark::DoNotOptimize(roots.data());
    }
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildFlat(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    build(state, flatScene(objects), objects);
}
BENCHMARK(BM_BuildFlat)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildDeepest(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    build(state, chainedScene(objects, zk::SceneLoader::kMaxObjectDepth), objects);
}
BENCHMARK(BM_BuildDeepest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
