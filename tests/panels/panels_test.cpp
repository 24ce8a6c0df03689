// The garment's data sets (generated artwork, committed files, names the AR scene can ask
// for) and the printable pages of their targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "panels/garment_panels.h"
#include "panels/panel_artwork.h"
#include "panels/print_pages.h"
#include "platform/files.h"
#include "platform/render/texture.h"
#include "platform/tracking.h"
#include "test_support.h"

namespace zk::panels {
namespace {

using render::Texture;
using render::pngPixelsPerMetre;

std::filesystem::path dataSetFolder() { return zk::test::sourceDir() / "data" / "datasets"; }

// Both faces are opened without an error string, so a font that cannot be opened shows only as a
// null pointer, to be checked before it is dereferenced.
struct Fonts {
    std::unique_ptr<TypeSetter> bold = TypeSetter::open(TypeSetter::boldFont(), nullptr);
    std::unique_ptr<TypeSetter> regular = TypeSetter::open(TypeSetter::regularFont(), nullptr);
};

// Integer brightness from 0 to 255 with alpha ignored. The weights add up to 1000, so white gives
// exactly 255, and the division rounds down: pure green gives 149.
int luminance(glm::u8vec4 p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000; }

// The data-set name the AR scene derives from a file of the folder: the file name without its
// last extension, and without the last extension of what remains.
std::string derivedName(const std::filesystem::path& file) {
    // For "a.b.json" this gives "a", while "zv_demo_panels.json" gives "zv_demo_panels"; only a
    // name with a second dot loses more than its file type.
    return file.filename().stem().stem().string();
}

TEST(GarmentDataSets, CommittedFilesAreTheGeneratorsOutput) {
    Fonts fonts;
    ASSERT_TRUE(fonts.bold && fonts.regular);
    for (auto& panel : garmentPanels()) {
        SCOPED_TRACE(panel.target);
        // Redraws the panel in memory and compares it pixel by pixel with the decoded file, so the
        // way the PNG was compressed does not matter.
        const Texture drawn = drawPanelArtwork(panel, *fonts.bold, *fonts.regular);
        std::string error;
        auto committed = Texture::loadPngFile(dataSetFolder() / panel.image, &error);
        ASSERT_TRUE(committed) << error << " (run zarvik-make-panels)";
        ASSERT_EQ(committed->width, drawn.width);
        ASSERT_EQ(committed->height, drawn.height);
        std::size_t differing = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) differing += committed->pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "the committed image is not what the generator draws now (run zarvik-make-panels)";
    }
    // The JSON is compared as text, so even a change of spacing or key order in the generator
    // needs the files to be written again.
    for (auto& name : garmentDataSets())
        EXPECT_EQ(zk::test::readFile(dataSetFolder() / (name + ".json")), dataSetJson(name, garmentPanels())) << name;
}

TEST(GarmentDataSets, EachLoadsWithItsPanelsAsTargets) {
    // The order inside each list counts, as targets are compared by index. The lists hold 5, 1, 4
    // and 1 names, 11 in all, the numbering the printed pages follow.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"zv_human_anatomy_panels",
         {"AnatomyHeartPanel", "AnatomyLungsPanel", "AnatomyDigestivePanel", "AnatomyUrinaryPanel", "AnatomySkeletonPanel"}},
        {"zv_galaxy_panels", {"SolarSystemPanel"}},
        {"zv_traffic_light_panels", {"TrafficLightPanel", "RedCard", "YellowCard", "GreenCard"}},
        {"zv_demo_panels", {"DemoPanel"}},
    };
    ASSERT_EQ(garmentDataSets().size(), expected.size());
    for (auto& [name, targets] : expected) {
        SCOPED_TRACE(name);
        DataSet ds;
        ASSERT_TRUE(ds.LoadFrom(dataSetFolder(), name));
        // A fatal check, since the loop below indexes the loaded targets by the expected count.
        ASSERT_EQ(ds.targets().size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(ds.targets()[i].name, targets[i]);
            EXPECT_EQ(ds.targets()[i].imageWidth, kPanelImageWidth);
            EXPECT_EQ(ds.targets()[i].imageHeight, kPanelImageHeight);
            EXPECT_FLOAT_EQ(ds.targets()[i].width / ds.targets()[i].height, 4.0f / 3.0f);
        }
    }
}

// Every data set of the folder may be active at once (the AR scene loads all it names), and
// the scene finds data sets by the names it derives from the files.
TEST(GarmentDataSets, FolderNamesAndTargetsDoNotCollide) {
    std::set<std::string> dataSets, images, targets;
    std::vector<std::filesystem::path> files;
    // The files are gathered first and walked twice. Directory order is unspecified, so the
    // data-set names must be complete before any image is compared with them.
    for (auto& entry : std::filesystem::directory_iterator(dataSetFolder())) files.push_back(entry.path());
    for (auto& f : files)
        if (f.extension() == ".json") {
            // A file "a.b.json" would load as "a.b" but be derived as "a", so the scene would ask
            // for a name that does not exist.
            EXPECT_EQ(derivedName(f), f.stem().string()) << f << ": a dot in the stem hides the data set's name";
            dataSets.insert(f.stem().string());
        }
    for (auto& name : garmentDataSets()) EXPECT_TRUE(dataSets.count(name)) << name;
    for (auto& f : files)
        if (f.extension() == ".png") {
            // An image "zv_demo_panels.png" would derive the same name as the data set and be
            // taken for it.
            EXPECT_FALSE(dataSets.count(derivedName(f))) << f << " has the name of a data set";
            EXPECT_TRUE(images.insert(f.filename().string()).second);
        }
    // Goes through every JSON file found in the folder, not just the garment's own, because one
    // target name in two sets would be ambiguous when both are active.
    for (auto& name : dataSets) {
        DataSet ds;
        ASSERT_TRUE(ds.LoadFrom(dataSetFolder(), name)) << name;
        for (auto& t : ds.targets()) EXPECT_TRUE(targets.insert(t.name).second) << "target " << t.name << " is in two data sets";
    }
}

TEST(PanelArtwork, EveryPanelIsDistinctAndHighInContrast) {
    Fonts fonts;
    std::vector<Texture> art;
    for (auto& panel : garmentPanels()) art.push_back(drawPanelArtwork(panel, *fonts.bold, *fonts.regular));
    for (std::size_t i = 0; i < art.size(); ++i) {
        SCOPED_TRACE(garmentPanels()[i].target);
        // The extremes start at the wrong ends, so the first pixel replaces both.
        int dark = 0, minLum = 255, maxLum = 0;
        for (int y = 0; y < art[i].height; ++y)
            for (int x = 0; x < art[i].width; ++x) {
                const int l = luminance(art[i].pixel(x, y));
                dark += l < 128 ? 1 : 0;
                minLum = std::min(minLum, l);
                maxLum = std::max(maxLum, l);
            }
        // Between 12 and 60 percent of the pixels must be darker than mid grey, which rules out
        // both a nearly blank panel and a nearly black one. The brightness limits after it ask for
        // near black and near white somewhere in the picture.
        const double darkShare = static_cast<double>(dark) / (art[i].width * art[i].height);
        EXPECT_GT(darkShare, 0.12);
        EXPECT_LT(darkShare, 0.6);
        EXPECT_LT(minLum, 20);
        EXPECT_GT(maxLum, 235);
        // The pattern area (below the title) differs from every other panel's in many pixels.
        for (std::size_t j = i + 1; j < art.size(); ++j) {
            int differing = 0, total = 0;
            // Every second pixel in both directions gives 180 rows of 360 samples, 64800 in all.
            // More than 12960 of them must differ by over 100 levels. The same coordinates are
            // read from both pictures, so both must reach at least column 758 and row 528.
            for (int y = 170; y < 530; y += 2)
                for (int x = 40; x < 760; x += 2, ++total)
                    differing += std::abs(luminance(art[i].pixel(x, y)) - luminance(art[j].pixel(x, y))) > 100 ? 1 : 0;
            EXPECT_GT(differing, total / 5) << "too close to " << garmentPanels()[j].target;
        }
    }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder, an empty page list and an empty message.
class PrintPagesTest : public ::testing::Test {
protected:
    zk::test::TempDir dir;
    std::vector<PrintedPage> pages;
    std::string error;
};

TEST_F(PrintPagesTest, WritesOneA4PagePerPanelWithThePanelAtItsPrintedSizeAndItsNameUnderIt) {
    ASSERT_TRUE(writePrintPages(dataSetFolder(), garmentDataSets(), dir / "pages", &pages, &error)) << error;
    ASSERT_EQ(pages.size(), garmentPanels().size());
    // Page numbers start at 1 and run on across data sets: RedCard follows five anatomy panels,
    // one galaxy panel and the traffic light, so index 7 becomes page 08.
    EXPECT_EQ(pages[0].file.filename(), "01-zv_human_anatomy_panels-AnatomyHeartPanel.png");
    EXPECT_EQ(pages[7].file.filename(), "08-zv_traffic_light_panels-RedCard.png");
    EXPECT_EQ(pages.back().file.filename(), "11-zv_demo_panels-DemoPanel.png");
    EXPECT_EQ(static_cast<int>(std::lround(0.18 / 0.0254 * kPageDpi)), 1063) << "an 18 cm panel at the page's resolution";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].file.string());
        // Metres to inches to pixels, rounded to the nearest: 0.18 / 0.0254 * 150 is 1062.99, so
        // 1063 pixels; a height of 0.135 m gives 797.
        const int panelW = static_cast<int>(std::lround(garmentPanels()[i].width / 0.0254 * kPageDpi));
        const int panelH = static_cast<int>(std::lround(garmentPanels()[i].height / 0.0254 * kPageDpi));
        // Where the page layout must put the panel: centred across the page, its top edge at row
        // 190. The sample points below are measured from this corner.
        const int left = (kPageWidth - panelW) / 2, top = 190;
        EXPECT_EQ(pages[i].target, garmentPanels()[i].target);
        EXPECT_FALSE(pages[i].shrunk);
        auto page = Texture::loadPngFile(pages[i].file, &error);
        ASSERT_TRUE(page) << error;
        EXPECT_EQ(page->width, kPageWidth);
        EXPECT_EQ(page->height, kPageHeight);
        // A4 sides stand in the ratio of 1 to the square root of 2, whatever the resolution.
        EXPECT_NEAR(static_cast<double>(page->height) / page->width, std::sqrt(2.0), 0.01);
        // The panel's own pixels, scaled: sampled points match the reference image.
        auto art = Texture::loadPngFile(dataSetFolder() / garmentPanels()[i].image, &error);
        ASSERT_TRUE(art);
        int mismatches = 0, samples = 0;
        // Sample points are percentages of the panel, from 5 to 95 in steps of 6, so one (u, v)
        // names the same spot on the scaled print and on the reference image. That makes 16 by 16,
        // or 256 samples.
        for (int v = 5; v < 100; v += 6)
            for (int u = 5; u < 100; u += 6, ++samples) {
                const int px = left + u * panelW / 100, py = top + v * panelH / 100;
                const int ax = u * art->width / 100, ay = v * art->height / 100;
                mismatches += std::abs(luminance(page->pixel(px, py)) - luminance(art->pixel(ax, ay))) > 90 ? 1 : 0;
            }
        // Scaling can move or soften an edge under a sample point, so a few mismatches are
        // allowed: fewer than 25 of the 256.
        EXPECT_LT(mismatches, samples / 10);
        // Just outside the panel the page is paper, except for the grey cutting line.
        EXPECT_EQ(luminance(page->pixel(left - 6, top + panelH / 2)), 255);
        EXPECT_LT(luminance(page->pixel(left - 13, top + panelH / 2)), 200);
        // The name in large type under the panel: dark pixels in the band below it.
        int dark = 0, minX = kPageWidth, maxX = 0;
        for (int y = top + panelH + 30; y < top + panelH + 180; ++y)
            for (int x = 0; x < kPageWidth; ++x)
                if (luminance(page->pixel(x, y)) < 80) {
                    ++dark;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        EXPECT_GT(dark, 1500);
        EXPECT_NEAR((minX + maxX) / 2, kPageWidth / 2, 20) << "the name is centred under the panel";
    }
}

// First x (or y) from `from` stepping by `step` whose pixel is not paper white.
int firstInk(const Texture& page, int from, int step, int fixed, bool alongX) {
    // With alongX the scan runs across row `fixed`, otherwise down column `fixed`; a step of -1
    // scans backwards. Values from 250 up count as paper, and -1 means the edge of the page was
    // reached without ink.
    for (int i = from; i >= 0 && i < (alongX ? page.width : page.height); i += step)
        if (luminance(alongX ? page.pixel(i, fixed) : page.pixel(fixed, i)) < 250) return i;
    return -1;
}
// From `from`, past the ink there (a cutting line) and the paper after it, to the next ink.
int inkAfterLineAndGap(const Texture& page, int from, int step, int fixed, bool alongX) {
    // When `from` is already paper the first loop does nothing and the next ink is returned. The
    // loops do not look at the page size, so the caller must start where paper and then more ink
    // lie ahead in the direction of `step`.
    int i = from;
    auto white = [&](int at) { return luminance(alongX ? page.pixel(at, fixed) : page.pixel(fixed, at)) >= 250; };
    while (!white(i)) i += step;
    while (white(i)) i += step;
    return i;
}

// Each page states its resolution (pHYs) and, measured at that resolution, the panel on it
// is as large as the data set says it is printed; the PDF holds every page at that size.
TEST_F(PrintPagesTest, ThePanelMeasuredAtThePagesStatedResolutionHasItsPrintedSize) {
    ASSERT_TRUE(writePrintPages(dataSetFolder(), garmentDataSets(), dir / "pages", &pages, &error)) << error;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].file.string());
        const std::string bytes = zk::test::readFile(pages[i].file);
        const auto perMetre = pngPixelsPerMetre(bytes);
        ASSERT_TRUE(perMetre);
        // PNG stores whole pixels per metre, so 150 dpi cannot be exact: 5906 per metre is 150.01
        // dpi. The tolerance covers that rounding.
        EXPECT_NEAR(*perMetre * 0.0254, 150.0, 0.05) << "dots per inch";
        auto page = Texture::loadPng(bytes, &error);
        ASSERT_TRUE(page) << error;
        const double mmPerPixel = 1000.0 / *perMetre;
        // Across the middle of the panel: the cutting line, paper, then the panel's edge.
        const int row = 190 + 100;
        // One scan comes in from each side of the page, so each meets the outer cutting line
        // before the panel.
        const int leftLine = firstInk(*page, 0, 1, row, true), rightLine = firstInk(*page, page->width - 1, -1, row, true);
        // Stops the test if no ink was found, since -1 must not be used as a starting position.
        ASSERT_GT(leftLine, 0);
        const int left = inkAfterLineAndGap(*page, leftLine, 1, row, true);
        const int right = inkAfterLineAndGap(*page, rightLine, -1, row, true);
        // Both ends are ink pixels, hence the + 1. At about 0.169 mm per pixel, 1063 pixels make
        // 180 mm, and the 1 mm tolerance is worth nearly six pixels.
        EXPECT_NEAR((right - left + 1) * mmPerPixel, garmentPanels()[i].width * 1000.0, 1.0);
        // Down a column between the cutting line and the panel: the frame's top and bottom
        // lines; from each, paper and then the panel's top and bottom edges.
        const int column = (leftLine + left) / 2;
        const int topLine = firstInk(*page, 130, 1, column, false);
        // Starting 3 rows lower steps past the thickness of the top line, which would otherwise be
        // found again.
        const int bottomLine = firstInk(*page, topLine + 3, 1, column, false);
        // Here the scan moves to a column 2 pixels inside the panel, because the gap column has no
        // panel edge to find. The frame's line crosses this column too, so the walk starts on ink
        // as before.
        const int top = inkAfterLineAndGap(*page, topLine, 1, left + 2, false);
        const int bottom = inkAfterLineAndGap(*page, bottomLine, -1, left + 2, false);
        EXPECT_NEAR((bottom - top + 1) * mmPerPixel, garmentPanels()[i].height * 1000.0, 1.0);
    }
    // One PDF page per panel page, each as large as the image at its resolution (A4), with the
    // page image in it at its own pixel size.
    const std::string pdf = zk::test::readFile(dir / "pages" / kPagesPdfName);
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    std::size_t mediaBoxes = 0;
    // Searching on from at + 1 finds each later entry and ends at npos; a PDF without any would
    // fail the count below the loop.
    for (std::size_t at = pdf.find("/MediaBox"); at != std::string::npos; at = pdf.find("/MediaBox", at + 1)) {
        double x0 = -1, y0 = -1, w = 0, h = 0;
        // A space in the format matches any run of blanks, including none, so spacing inside the
        // brackets is free, but all four numbers must be read.
        ASSERT_EQ(std::sscanf(pdf.c_str() + at, "/MediaBox [ %lf %lf %lf %lf ]", &x0, &y0, &w, &h), 4);
        // PDF units are 1/72 inch: a width of 595.2 is 595.2 / 72 * 25.4, or 209.97 mm.
        EXPECT_NEAR(w / 72.0 * 25.4, kPageWidth * 25.4 / kPageDpi, 0.1) << "page width in mm";
        EXPECT_NEAR(h / 72.0 * 25.4, kPageHeight * 25.4 / kPageDpi, 0.1) << "page height in mm";
        EXPECT_NEAR(w / 72.0 * 25.4, 210.0, 1.0);
        ++mediaBoxes;
    }
    EXPECT_EQ(mediaBoxes, pages.size());
    EXPECT_NE(pdf.find("/Width " + std::to_string(kPageWidth)), std::string::npos);
    EXPECT_NE(pdf.find("/Height " + std::to_string(kPageHeight)), std::string::npos);
    // The working file must not be left beside the finished PDF.
    EXPECT_FALSE(std::filesystem::exists(dir / "pages" / ".panels.pdf.partial"));
}

// Two calls with equal input write to different folders and the page images must match byte for
// byte, so neither the output path nor the time of the call may find its way into them.
TEST_F(PrintPagesTest, TheSameDataGivesTheSameFiles) {
    std::vector<PrintedPage> again;
    ASSERT_TRUE(writePrintPages(dataSetFolder(), {"zv_galaxy_panels", "zv_demo_panels"}, dir / "a", &pages, &error)) << error;
    ASSERT_TRUE(writePrintPages(dataSetFolder(), {"zv_galaxy_panels", "zv_demo_panels"}, dir / "b", &again, &error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(again.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].file.filename(), again[i].file.filename());
        EXPECT_EQ(zk::test::readFile(pages[i].file), zk::test::readFile(again[i].file));
    }
}

TEST_F(PrintPagesTest, APanelTooLargeForThePageIsShrunkAndSaysSo) {
    Fonts fonts;
    // A plain black image in the same 4:3 shape as the size given below, so any point of the drawn
    // panel reads as brightness 0.
    Texture tiny = Texture::filled(40, 30, {0, 0, 0, 255});
    ASSERT_TRUE(tiny.savePng(dir / "big.png", &error));
    // The size is in metres. At 150 dpi 0.5 m would need 2953 pixels, far more than the 210 mm
    // width of the page, so the panel has to be shrunk.
    zk::test::writeFile(dir / "big_set.json",
                        R"({"targets": [{"name": "Poster", "image": "big.png", "size": [0.5, 0.375]}]})");
    ASSERT_TRUE(writePrintPages(dir.path(), {"big_set"}, dir / "out", &pages, &error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].shrunk);
    auto page = Texture::loadPngFile(pages[0].file, &error);
    ASSERT_TRUE(page);
    EXPECT_EQ(luminance(page->pixel(kPageWidth / 2, 300)), 0) << "the panel is drawn";
    // Column 30 is about 5 mm from the page edge; a panel drawn without shrinking would have
    // covered it.
    EXPECT_EQ(luminance(page->pixel(30, 300)), 255) << "inside the page margin";
}

TEST_F(PrintPagesTest, BadInputIsRefusedWithAMessageAndWritesNothing) {
    // An ordinary file where the last case needs a folder, so creating "sub" under it must fail.
    zk::test::writeFile(dir / "a_file", "x");
    struct Case {
        std::vector<std::string> sets;
        std::filesystem::path out;
        std::string message;
    };
    // The third name leads back to a data set that does exist, yet must be refused because it is a
    // path. The fourth puts a good set before a missing one, so the good set's pages must not be
    // left behind either.
    const std::vector<Case> cases = {
        {{}, dir / "o1", "no data set"},
        {{"no_such_set"}, dir / "o2", "'no_such_set' cannot be loaded"},
        {{"../datasets/zv_demo_panels"}, dir / "o3", "cannot be loaded"},
        {{"zv_demo_panels", "missing_one"}, dir / "o4", "'missing_one' cannot be loaded"},
        {{"zv_demo_panels"}, dir / "a_file" / "sub", "cannot create the folder"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Cleared for each case, otherwise a message left from the case before could satisfy the
        // search below.
        error.clear();
        pages.clear();
        EXPECT_FALSE(writePrintPages(dataSetFolder(), c.sets, c.out, &pages, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(pages.empty());
        // An empty output folder may remain, but no file in it. The order matters: is_empty throws
        // on a path that does not exist, so exists is asked first.
        EXPECT_FALSE(std::filesystem::exists(c.out) && !std::filesystem::is_empty(c.out));
    }
}

// The number is padded to two digits. In the second name each dot, slash and space becomes one
// underscore: "../../" turns into six, and the letters stay, so a target name cannot point to
// another folder.
TEST(PrintPages, PageFileNamesKeepToSafeCharacters) {
    EXPECT_EQ(pageFileName(3, "zv_demo_panels", "DemoPanel"), "03-zv_demo_panels-DemoPanel.png");
    EXPECT_EQ(pageFileName(12, "set", "../../etc/x y"), "12-set-______etc_x_y.png");
}

}  // namespace
}  // namespace zk::panels
