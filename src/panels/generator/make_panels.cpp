// zarvik-make-panels [FOLDER]: draws the reference image of every garment panel and writes
// the garment's image-target data sets into FOLDER (default: data/datasets of the source
// tree, and then also the demo's camera still, data/demo/camera.png). The output is the same
// on every run; the committed files are its output.

#include <iostream>

#include "panels/camera_view.h"
#include "panels/garment_panels.h"
#include "panels/panel_artwork.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string(argv[1]).rfind("-", 0) == 0)) {
        std::cerr << "usage: zarvik-make-panels [FOLDER]   (default: " ZARVIK_SOURCE_DIR "/data/datasets)" << std::endl;
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? std::filesystem::path(argv[1]) : std::filesystem::path(ZARVIK_SOURCE_DIR) / "data" / "datasets";
    std::string error;
    if (!zk::panels::writeGarmentDataSets(folder, &error)) {
        std::cerr << "zarvik-make-panels: " << error << std::endl;
        return 1;
    }
    for (auto& name : zk::panels::garmentDataSets()) std::cout << (folder / (name + ".json")).string() << "\n";
    std::cout << zk::panels::garmentPanels().size() << " panel images written to " << folder.string() << std::endl;
    if (argc == 1) {
        const auto still = std::filesystem::path(ZARVIK_SOURCE_DIR) / "data" / "demo" / "camera.png";
        auto image = zk::panels::demoCameraStill(folder, &error);
        if (!image || !image->savePng(still, &error)) {
            std::cerr << "zarvik-make-panels: the demo's camera still: " << error << std::endl;
            return 1;
        }
        std::cout << still.string() << std::endl;
    }
    return 0;
}
