// zarvik-make-demo-video FILE: writes the demo's camera video (the heart panel on the table, the
// camera approaching) as y4m; the build makes it beside the zarvik executable's data.

#include <iostream>

#include "panels/demo_video.h"
#include "platform/leak_check.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
        std::cerr << "usage: zarvik-make-demo-video FILE.y4m" << std::endl;
        return 2;
    }
    std::string error;
    const bool written =
        zk::panels::writeDemoCameraVideo(argv[1], std::filesystem::path(ZARVIK_SOURCE_DIR) / "data" / "datasets", &error);
    if (!written) std::cerr << "zarvik-make-demo-video: " << error << std::endl;
    zk::checkLeaksNow();
    return written ? 0 : 1;
}
