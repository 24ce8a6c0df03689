// Opening a 100 MiB bundle and reading its root template, against reading the same file
// with a plain read loop, interleaved in one run:
//   bundle_open        a bundle verified before (its record holds): target <= 1.2x
//   bundle_first_open  the full check of a bundle not yet verified (every byte hashed),
//                      no target: shown for the reader; the target is about later opens.
// Run: bench_bundle [--rounds N]; on two cores: taskset -c 0,1 bench_bundle

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle/verified_record.h"
#include "paired.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBigAsset = 99u << 20;

struct Fixture {
    fs::path root;
    fs::path bundle;
    std::string key = "zv_bench";

    Fixture() {
        root = fs::temp_directory_path() / ("zarvik-bench-bundle-" + std::to_string(::getpid()));
        fs::path product = root / "products" / key;
        auto write = [](const fs::path& p, const std::string& text) {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        };
        write(product / "product.json", R"({"name": "zv_bench", "version": "1"})");
        std::string objects;
        for (int i = 0; i < 200; ++i)
            objects += (i ? "," : "") + std::string(R"({"name": "part)") + std::to_string(i) + R"(", "position": [1, 2, 3]})";
        write(product / "objects" / "zv_bench.json", R"({"object": {"name": "zv_bench", "children": [)" + objects + "]}}");
        write(product / "scenes" / "main.json", R"({"name": "main", "objects": []})");
        for (int i = 0; i < 20; ++i) write(product / "assets" / "data" / ("table" + std::to_string(i) + ".json"), objects);
        // Incompressible bytes, stored as-is (a .png name), like textures and meshes.
        std::string big(kBigAsset, '\0');
        std::mt19937_64 rng(42);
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

// The whole file into memory with plain reads of 1 MiB.
double sequentialRead(const fs::path& path, std::vector<char>& buffer) {
    return zk::bench::seconds([&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data() + total, std::min<std::size_t>(1 << 20, buffer.size() - total));
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (total != buffer.size()) std::exit(1);
    });
}

double openAndReadRoot(const Fixture& f) {
    return zk::bench::seconds([&] {
        auto bundle = zk::ContentBundle::openSync(f.bundle);
        if (!bundle) {
            std::fprintf(stderr, "the bundle did not open\n");
            std::exit(1);
        }
        auto root = bundle->readEntry(*bundle->templatePath(f.key));
        if (!root || root->empty()) std::exit(1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    zk::bench::Report report(argc, argv, 15);
    const Fixture& f = fixture();
    std::vector<char> buffer(fs::file_size(f.bundle));
    auto read = [&] { return sequentialRead(f.bundle, buffer); };
    // The first open of the settled file writes its record; later opens find it.
    openAndReadRoot(f);
    report.compare("bundle_open", "open (verified before) + read root", [&] { return openAndReadRoot(f); }, "sequential read",
                   read, 1.2);
    report.compare("bundle_first_open", "first open (full check) + read root",
                   [&] {
                       zk::bundle::dropVerifiedRecord(f.bundle);
                       return openAndReadRoot(f);
                   },
                   "sequential read", read, 0.0);
    return report.finish();
}
