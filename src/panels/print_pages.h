#pragma once
// Printable pages of image targets: one A4-proportioned PNG per target, the reference image
// at its printed size (150 dots per inch, stated in the PNG's pHYs chunk) inside a cutting
// frame, its name in large type under it and how to print it; and one PDF of all the pages
// at their true size.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "panels/type_setter.h"
#include "platform/render/texture.h"
#include "platform/tracking.h"

namespace zk::panels {

constexpr int kPageDpi = 150;
constexpr std::uint32_t kPagePixelsPerMetre = 5906;  // 150 dpi, as the PNG's pHYs states it
constexpr const char* kPagesPdfName = "panels.pdf";
constexpr int kPageWidth = 1240;   // 210 mm
constexpr int kPageHeight = 1754;  // 297 mm

struct PageInfo {
    std::string dataSet;
    int number = 1;  // of all pages written
    int count = 1;
};

struct PrintedPage {
    std::filesystem::path file;
    std::string dataSet;
    std::string target;
    bool shrunk = false;  // the printed size did not fit the page
};

// The page of one target; *shrunk tells whether the panel had to be made smaller than its size.
render::Texture composePage(const ImageTargetInfo& target, const PageInfo& page, TypeSetter& bold, TypeSetter& regular,
                            bool* shrunk = nullptr, std::string* error = nullptr);

// "NN-DATASET-TARGET.png", with every character outside [A-Za-z0-9_-] of the names made '_'.
std::string pageFileName(int number, const std::string& dataSet, const std::string& target);

// Loads each named data set from dataSetFolder and writes a page per target into outDir
// (created when missing), and all of them as outDir/panels.pdf. False with *error naming the
// data set or file on the first failure; pages of an earlier run with other names are left
// alone.
bool writePrintPages(const std::filesystem::path& dataSetFolder, const std::vector<std::string>& dataSets,
                     const std::filesystem::path& outDir, std::vector<PrintedPage>* written, std::string* error);

}  // namespace zk::panels
