/*
 * Turns the image targets of the named data sets into numbered pages, each written as a PNG and
 * also added to one PDF. writePrintPages loads every set first, then opens the fonts, the output
 * folder and the PDF, and passes each target through composePage, the PNG encoder and the PDF in
 * that order. composePage lays a page out from top to bottom, each text line placed relative to
 * the panel's final height. The first failure ends the run: PNGs already written stay, while the
 * unfinished PDF is dropped.
 */
#include "panels/print_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "panels/garment_panels.h"
#include "panels/pdf_pages.h"
#include "platform/files.h"

namespace zk::panels {

namespace {

constexpr Rgb kGrey{110, 110, 110};
constexpr Rgb kCutLine{150, 150, 150};
// 12 / 25.4 * 150 is 70.9, rounded to 71 pixels.
constexpr int kMargin = 71;          // 12 mm
constexpr int kPanelTop = 190;
constexpr int kCaptionSpace = 420;   // below the panel: name, target line, printing note

// Metres to inches to page pixels, rounded to the nearest: 0.2 m is 7.874 inches, so 1181 pixels.
int pixelsOf(float metres) { return static_cast<int>(std::lround(metres / 0.0254f * kPageDpi)); }

std::string centimetres(float metres) {
    char buf[32];
    // Three significant digits without trailing zeros: 0.2 m gives "20" and 0.125 m gives "12.5".
    std::snprintf(buf, sizeof buf, "%.3g", static_cast<double>(metres * 100.0f));
    return buf;
}

// The large name on the page: a garment panel's title, else the target's own name.
std::string titleOf(const std::string& dataSet, const std::string& target) {
    // Both names must match, so a target of the same name in another data set keeps its own name
    // as title.
    for (auto& p : garmentPanels())
        if (p.dataSet == dataSet && p.target == target) return p.title;
    return target;
}

}  // namespace

// The running number keeps file names distinct even when two cleaned names coincide. For example
// 3, "shirt", "front left" gives "03-shirt-front_left.png"; numbers from 100 on simply take three
// digits.
std::string pageFileName(int number, const std::string& dataSet, const std::string& target) {
    auto clean = [](std::string s) {
        // Works on bytes, so a two-byte UTF-8 letter becomes two underscores.
        for (char& ch : s)
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-')) ch = '_';
        return s;
    };
    char num[16];
    std::snprintf(num, sizeof num, "%02d", number);
    return std::string(num) + "-" + clean(dataSet) + "-" + clean(target) + ".png";
}

render::Texture composePage(const ImageTargetInfo& target, const PageInfo& page, TypeSetter& bold, TypeSetter& regular,
                            bool* shrunk, std::string* error) {
    RasterCanvas c(kPageWidth, kPageHeight, {255, 255, 255});
    // An empty texture is the failure signal that writePrintPages tests for; *shrunk is not set in
    // that case.
    auto image = render::Texture::loadPngFile(target.image, error);
    if (!image) return {};
    const RasterCanvas art = RasterCanvas::fromTexture(*image);

    // The printed size in page pixels, made smaller (keeping its shape) only when it cannot fit.
    int w = pixelsOf(target.width), h = pixelsOf(target.height);
    // The room for the panel is 1098 by 1144 pixels.
    const int maxW = kPageWidth - 2 * kMargin, maxH = kPageHeight - kPanelTop - kCaptionSpace;
    const bool tooBig = w > maxW || h > maxH;
    if (tooBig) {
        // The tighter of the two ratios fits both sides. A panel of 0.2 by 0.3 m is 1181 by 1772
        // pixels; the ratios are 0.930 and 0.646, so it is drawn at about 762 by 1144. Truncation
        // keeps it inside the limits, and the minimum of 1 keeps a very thin panel from vanishing.
        const float scale = std::min(static_cast<float>(maxW) / w, static_cast<float>(maxH) / h);
        w = std::max(1, static_cast<int>(w * scale));
        h = std::max(1, static_cast<int>(h * scale));
    }
    if (shrunk) *shrunk = tooBig;
    const int x = (kPageWidth - w) / 2, y = kPanelTop;

    regular.drawCentred(c, "ZARVIK AR \xc2\xb7 panel " + std::to_string(page.number) + " of " + std::to_string(page.count), 26,
                        kPageWidth / 2, 110, kGrey);
    // The frame's outer edge lies 14 pixels outside the panel and its 2-pixel line is drawn
    // inwards, which leaves 12 pixels of white around the image.
    c.strokeRect(static_cast<float>(x - 14), static_cast<float>(y - 14), static_cast<float>(x + w + 14),
                 static_cast<float>(y + h + 14), 2, kCutLine);
    c.drawScaled(art, x, y, w, h);

    const std::string title = titleOf(page.dataSet, target.name);
    const int titleSize = bold.fitSize(title, kPageWidth - 2 * kMargin, 96);
    // Below the panel come the 14 pixels to the frame, a gap of 40 and the full type size, since
    // letters rise from the baseline. For the tallest panel and a 96-pixel title that is 190 +
    // 1144 + 14 + 40 + 96 = 1484, so the note 120 lower still lies on the page.
    const int titleBaseline = y + h + 14 + 40 + titleSize;
    bold.drawCentred(c, title, titleSize, kPageWidth / 2, titleBaseline, kInk);
    const std::string targetLine = "image target " + target.name + " \xc2\xb7 data set " + page.dataSet;
    regular.drawCentred(c, targetLine, regular.fitSize(targetLine, kPageWidth - 2 * kMargin, 30), kPageWidth / 2, titleBaseline + 70, kInk);
    const std::string size = centimetres(target.width) + " \xc3\x97 " + centimetres(target.height) + " cm";
    // Both notes state the data set's size, not the drawn one, because that is what the tracker
    // works with.
    const std::string note = tooBig ? "Shrunk to fit this page: the tracker expects " + size
                                    : "Print at 100 % (no fit to page): the panel is " + size + "; cut along the grey line";
    regular.drawCentred(c, note, regular.fitSize(note, kPageWidth - 2 * kMargin, 26), kPageWidth / 2, titleBaseline + 120, kGrey);
    return c.toTexture();
}

bool writePrintPages(const std::filesystem::path& folder, const std::vector<std::string>& dataSets,
                     const std::filesystem::path& outDir, std::vector<PrintedPage>* written, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (dataSets.empty()) return fail("no data set to print");
    // All sets are loaded before any page is made, since each page prints the total count; a set
    // that fails to load therefore stops the run before anything is written.
    std::vector<DataSet> sets(dataSets.size());
    int count = 0;
    for (std::size_t i = 0; i < dataSets.size(); ++i) {
        // The loader logs why; the message here names the data set and where it was looked for.
        if (!sets[i].LoadFrom(folder, dataSets[i]))
            return fail("the data set '" + dataSets[i] + "' cannot be loaded from " + folder.string() +
                        " (see the error above; docs/dataset-format.md describes the files)");
        count += static_cast<int>(sets[i].targets().size());
    }
    std::string why;
    auto bold = TypeSetter::open(TypeSetter::boldFont(), &why);
    // Opened only after the bold face succeeded, so that why still holds the message of the first
    // failure.
    auto regular = bold ? TypeSetter::open(TypeSetter::regularFont(), &why) : nullptr;
    if (!bold || !regular) return fail(why);
    if (!files::createFolder(outDir, &why)) return fail("cannot create the folder " + outDir.string() + ": " + why);

    auto pdf = PdfPages::create(outDir / kPagesPdfName, kPageDpi, &why);
    if (!pdf) return fail(why);
    int number = 0;
    for (std::size_t i = 0; i < sets.size(); ++i)
        for (auto& target : sets[i].targets()) {
            // Runs on across data sets, matching the total in count.
            ++number;
            PrintedPage out;
            out.dataSet = dataSets[i];
            out.target = target.name;
            out.file = outDir / pageFileName(number, dataSets[i], target.name);
            auto page = composePage(target, {dataSets[i], number, count}, *bold, *regular, &out.shrunk, &why);
            if (page.empty()) return fail("cannot read the image of " + target.name + ": " + why);
            auto png = page.encodePng(render::PngOptions{.pixelsPerMetre = kPagePixelsPerMetre}, &why);
            if (png.empty()) return fail("cannot encode the page of " + target.name + ": " + why);
            if (!files::writeAtomic(out.file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &why))
                return fail("cannot write " + out.file.string() + ": " + why);
            if (!pdf->addPage(page, &why)) return fail("cannot add the page of " + target.name + " to the PDF: " + why);
            // Recorded only once both the PNG and the PDF page are done, so after a failure the
            // list still names the pages completed before it.
            if (written) written->push_back(std::move(out));
        }
    // The PDF gets its final name here; each earlier return leaves that to pdf's destructor, which
    // removes the temporary file.
    if (!pdf->finish(&why)) return fail(why);
    return true;
}

}  // namespace zk::panels
