#pragma once
// A PDF of printable pages at their true size (cairo): each page is one image drawn over the
// whole of a PDF page whose size is the image's at its resolution, so a panel printed "at
// actual size" comes out as large as its data set says.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/texture.h"

namespace zk::panels {

class PdfPages {
public:
    // Starts the document under a temporary name beside `path`; null with a message on failure.
    static std::unique_ptr<PdfPages> create(const std::filesystem::path& path, int dotsPerInch, std::string* error);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // Adds one page (RGB8 or RGBA8; alpha is ignored).
    bool addPage(const render::Texture& page, std::string* error);
    // Completes the document and puts it in place; without this the temporary file is removed.
    bool finish(std::string* error);

private:
    PdfPages() = default;
    struct Surface;
    std::unique_ptr<Surface> surface_;
    std::filesystem::path path_, temp_;
    int dpi_ = 150;
    bool finished_ = false;
};

}  // namespace zk::panels
