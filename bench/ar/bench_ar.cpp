// Loading a product as the AR scene does: open a 100 MiB bundle on the worker, load its
// root object from the template, build it and instantiate it into the running World,
// against a plain sequential read of the same file, interleaved in one run.
//   bundle_open_instantiate   a bundle verified before: target <= 1.3x
// The waiting thread blocks on the requests instead of spinning, so on two cores it does
// not take one of them from the workers.
// Run: bench_ar [--rounds N]; on two cores: taskset -c 0,1 bench_ar

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

#include "content/pack/packer.h"
#include "platform/bundle_manager.h"
#include "platform/registry.h"
#include "platform/tracking.h"
#include "platform/world.h"
#include "paired.h"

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
        // A bundle that arrived a while ago, as a downloaded one is when it is opened again.
        fs::last_write_time(bundle, fs::file_time_type::clock::now() - std::chrono::hours(1));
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

double sequentialRead(const fs::path& path, std::vector<char>& buffer) {
    return zk::bench::seconds([&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
        ::close(fd);
        if (total == 0) std::exit(1);
    });
}

struct Loader {
    zk::TypeRegistry registry;
    std::unique_ptr<zk::World> world;

    Loader() {
        zk::register_tracking(registry);
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
        world->createScene("ARScene");
    }
    // Open, load the root object and instantiate it; the copy is destroyed outside the time.
    double openAndInstantiateRoot(const Fixture& f) {
        zk::SceneObject* copy = nullptr;
        const double t = zk::bench::seconds([&] {
            auto open = zk::BundleOpenRequest::start(f.bundle);
            open->wait();
            auto bundle = open->bundle();
            if (!bundle) {
                std::fprintf(stderr, "the bundle did not open\n");
                std::exit(1);
            }
            auto load = zk::BundleObjectRequest::start(*world, bundle, f.key);
            load->waitForParse();
            if (!load->isDone() || !load->asset()) {
                std::fprintf(stderr, "the root object did not load\n");
                std::exit(1);
            }
            bundle->unload();
            copy = world->instantiate(*load->asset());
        });
        world->destroyImmediate(copy);
        return t;
    }
};

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 15);
    const Fixture& f = fixture();
    std::vector<char> buffer(1 << 20);
    Loader loader;
    loader.openAndInstantiateRoot(f);  // the first open of the settled file records it
    report.compare("bundle_open_instantiate", "open + load root + instantiate", [&] { return loader.openAndInstantiateRoot(f); },
                   "sequential read", [&] { return sequentialRead(f.bundle, buffer); }, 1.3);
    return report.finish();
}
