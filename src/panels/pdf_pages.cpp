/*
 * Builds a PDF in a hidden temporary file and moves it to its real name only when complete. create
 * opens the cairo surface, each addPage copies one image into a cairo bitmap and paints it over a
 * page of its own, and finish closes the surface and renames the file. All three share surface_,
 * which finish releases, so neither addPage nor finish may be called after it. Until finish
 * succeeds, finished_ stays false and the destructor deletes the temporary file.
 */
#include "panels/pdf_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <system_error>

namespace zk::panels {

namespace fs = std::filesystem;

// Defined here so that the header needs no cairo types; it owns the one reference to the PDF
// surface.
struct PdfPages::Surface {
    cairo_surface_t* pdf = nullptr;
    ~Surface() {
        if (pdf) cairo_surface_destroy(pdf);
    }
};

namespace {

// Points (1/72 inch) of `pixels` at `dpi`.
double points(int pixels, int dpi) { return pixels * 72.0 / dpi; }

std::string cairoError(cairo_status_t status) { return cairo_status_to_string(status); }

}  // namespace

std::unique_ptr<PdfPages> PdfPages::create(const fs::path& path, int dotsPerInch, std::string* error) {
    std::unique_ptr<PdfPages> doc(new PdfPages());
    doc->path_ = path;
    // The temporary sits in the target's own folder so that the later rename stays within one file
    // system: out/panels.pdf is built as out/.panels.pdf.partial.
    doc->temp_ = path.parent_path() / ("." + path.filename().string() + ".partial");
    doc->dpi_ = dotsPerInch;
    doc->surface_ = std::make_unique<Surface>();
    // Each page sets its own size; this one is replaced before anything is drawn.
    doc->surface_->pdf = cairo_pdf_surface_create(doc->temp_.c_str(), 595.0, 842.0);
    // cairo reports failure through a surface in an error state, not a null pointer, so the status
    // has to be asked for.
    const cairo_status_t status = cairo_surface_status(doc->surface_->pdf);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot write " + doc->temp_.string() + ": " + cairoError(status);
        return nullptr;
    }
    cairo_pdf_surface_set_metadata(doc->surface_->pdf, CAIRO_PDF_METADATA_TITLE, "Zarvik AR panels");
    cairo_pdf_surface_set_metadata(doc->surface_->pdf, CAIRO_PDF_METADATA_CREATOR, "zarvik panels");
    return doc;
}

PdfPages::~PdfPages() {
    if (!finished_) {
        // The surface goes first, because destroying it still writes to the file. The error_code
        // overload keeps remove from throwing out of a destructor.
        surface_.reset();
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

bool PdfPages::addPage(const render::Texture& page, std::string* error) {
    // The copy loop below trusts width, height and channels, so a buffer of another size must be
    // refused here.
    if (page.empty() || page.pixels.size() != static_cast<std::size_t>(page.width) * page.height * page.channels()) {
        if (error) *error = "the page has no pixels";
        return false;
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot hold the page image: " + cairoError(cairo_surface_status(image));
        cairo_surface_destroy(image);
        return false;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const int channels = page.channels();
    for (int y = 0; y < page.height; ++y) {
        // Rows are stepped by cairo's stride in bytes, which may be more than four times the
        // width.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint8_t* src = page.pixels.data() + static_cast<std::size_t>(y) * page.width * channels;
        // Each RGB24 pixel is one native-endian 32-bit word with red above green above blue: (10,
        // 20, 30) becomes 0xff0a141e. Stepping by channels skips an alpha byte.
        for (int x = 0; x < page.width; ++x, src += channels)
            row[x] = 0xff000000u | (static_cast<std::uint32_t>(src[0]) << 16) | (static_cast<std::uint32_t>(src[1]) << 8) | src[2];
    }
    cairo_surface_mark_dirty(image);

    // The size must be set before anything is drawn on the page; 1240 pixels at 150 dpi give 595.2
    // points.
    cairo_pdf_surface_set_size(surface_->pdf, points(page.width, dpi_), points(page.height, dpi_));
    cairo_t* cr = cairo_create(surface_->pdf);
    // An image pixel would otherwise cover one point; at 150 dpi the factor 0.48 makes the image
    // fill the page exactly.
    const double scale = 72.0 / dpi_;
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot draw the page: " + cairoError(status);
        return false;
    }
    return true;
}

bool PdfPages::finish(std::string* error) {
    // Finishing writes out the rest of the document, so late write errors show in the status,
    // which must be read before the surface is released.
    cairo_surface_finish(surface_->pdf);
    const cairo_status_t status = cairo_surface_status(surface_->pdf);
    surface_.reset();
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot write " + temp_.string() + ": " + cairoError(status);
        return false;
    }
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec) {
        if (error) *error = "cannot write " + path_.string() + ": " + ec.message();
        return false;
    }
    finished_ = true;
    return true;
}

}  // namespace zk::panels
