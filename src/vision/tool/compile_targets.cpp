// zarvik-compile-targets OUT_DIR IMAGE...: compiles the features of reference images (sharp and
// smeared) into OUT_DIR, as the cache files the tracker reads. The build runs it over the data
// sets the application ships, so that their targets are not compiled on the first start.

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/leak_check.h"
#include "vision/target_database.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: zarvik-compile-targets OUT_DIR IMAGE..." << std::endl;
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "zarvik-compile-targets: cannot create " << out.string() << ": " << ec.message() << std::endl;
        return 1;
    }
    // An image the tracker cannot use is left out with its reason: the tracker gives the same
    // error for it when a data set names it, compiled here or not.
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path image = argv[i];
        // The features do not depend on the printed size; any positive one will do.
        const zk::vision::TargetSpec spec{image.stem().string(), image, 1.0, 1.0};
        std::string error;
        const auto target = zk::vision::compileTarget(spec, zk::vision::FeatureCaches{out}, &error);
        if (!target) {
            std::cerr << "zarvik-compile-targets: left out: " << error << std::endl;
            continue;
        }
        (void)target->smearedFeatures();  // compiled and written on first use
    }
    zk::checkLeaksNow();
    return 0;
}
