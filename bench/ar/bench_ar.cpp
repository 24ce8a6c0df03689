// Loading a product as the AR scene does: open a 100 MiB bundle on the worker (full
// verification), load its root object from the template, build it and instantiate it
// into the running World, against a plain sequential read of the same file in this run.
// Target: the load costs at most 1.5x the plain read. Run: bench_ar [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "content/pack/packer.h"
#include "platform/bundle_manager.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/world.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path root;
    fs::path bundle;
    std::string key = "zv_bench_ar";

    Fixture() {
        root = fs::temp_directory_path() / ("zarvik-bench-ar-" + std::to_string(::getpid()));
        fs::path product = root / "products" / key;
        auto write = [](const fs::path& p, const std::string& text) {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        };
        write(product / "product.json", R"({"name": "zv_bench_ar", "version": "1"})");
        // A root object with panels that carry Trackables, like a product's content.
        std::string children;
        for (int i = 0; i < 300; ++i)
            children += (i ? "," : "") + std::string(R"({"name": "panel)") + std::to_string(i) +
                        R"(", "position": [1, 2, 3], "components": [{"type": "Trackable", "fields": {"name": "panel)" +
                        std::to_string(i) + R"("}}], "children": [{"name": "model"}]})";
        write(product / "objects" / "zv_bench_ar.json", R"({"object": {"name": "zv_bench_ar", "children": [)" + children + "]}}");
        std::string big(100u << 20, '\0');
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&big[i], &v, 8);
        }
        write(product / "assets" / "textures" / "atlas.png", big);
        auto result = zk::pack::packProduct(product, root / "out");
        if (!result.ok) {
            std::fprintf(stderr, "packing failed: %s\n", result.error.c_str());
            std::exit(1);
        }
        bundle = result.bundlePath;
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SequentialRead(benchmark::State& state) {
    const auto& path = fixture().bundle;
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
    }
}

void BM_OpenAndInstantiateRoot(benchmark::State& state) {
    const auto& f = fixture();
    zk::TypeRegistry registry;
    zk::register_tracking(registry);
    zk::World world(registry, std::make_unique<zk::DeterministicClock>());
    world.createScene("ARScene");
    auto size = static_cast<int64_t>(fs::file_size(f.bundle));
    for (auto _ : state) {
        auto open = zk::BundleOpenRequest::start(f.bundle);
        while (!open->isDone()) std::this_thread::yield();
        auto bundle = open->bundle();
        if (!bundle) {
            state.SkipWithError("bundle did not open");
            return;
        }
        auto load = zk::BundleObjectRequest::start(world, bundle, f.key);
        while (!load->isDone()) std::this_thread::yield();
        if (!load->asset()) {
            state.SkipWithError("root object did not load");
            return;
        }
        bundle->unload();
        zk::SceneObject* copy = world.instantiate(*load->asset());
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        world.destroyImmediate(copy);
        state.ResumeTiming();
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}

}  // namespace

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndInstantiateRoot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
