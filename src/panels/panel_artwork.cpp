/*
 * Draws a reference image for each panel and writes the images together with the JSON files that
 * list them. A hash of the panel's data-set and target names seeds a generator, whose numbers fill
 * a grid of shapes between title and footer and, after the last cell, the footer's bars. The
 * sequence of draws is therefore part of the result: adding, dropping or reordering one changes
 * the pictures. Writing stops at the first failure.
 */
#include "panels/panel_artwork.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace zk::panels {

namespace {

constexpr Rgb kPaper{255, 255, 255};
constexpr float kPi = 3.14159265358979f;

// A small, fully specified generator (splitmix64): the same seed gives the same pattern
// everywhere, which the standard distributions do not promise.
class PatternRandom {
public:
    explicit PatternRandom(std::uint64_t seed) : state_(seed) {}
    // Each call steps the state by a fixed odd number modulo 2^64, so no seed, not even 0, gets
    // stuck; the shifts and multiplications mix only the returned value.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above 0. The remainder is exactly even for 8 and only negligibly uneven for 10,
    // the two values used here.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // 24 bits fit a float's precision exactly, so the result stays below 1 instead of rounding up
    // to it.
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }

private:
    std::uint64_t state_;
};

std::uint64_t seedOf(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    // The unsigned type keeps bytes from 0x80 up from being sign-extended, which would give other
    // seeds where char is signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::vector<glm::vec2> regularPolygon(glm::vec2 centre, float radius, int corners, float angle) {
    std::vector<glm::vec2> pts;
    for (int i = 0; i < corners; ++i) {
        const float a = angle + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(corners);
        pts.push_back(centre + radius * glm::vec2(std::cos(a), std::sin(a)));
    }
    return pts;
}

// The corners go round the outline in order; swapping the last two would make the edges cross.
std::vector<glm::vec2> bar(glm::vec2 centre, float length, float thickness, float angle) {
    const glm::vec2 along = 0.5f * length * glm::vec2(std::cos(angle), std::sin(angle));
    const glm::vec2 across = 0.5f * thickness * glm::vec2(-std::sin(angle), std::cos(angle));
    return {centre - along - across, centre + along - across, centre + along + across, centre - along + across};
}

// One cell of the pattern: a shape chosen, sized, turned and coloured by the generator.
void drawCell(RasterCanvas& c, PatternRandom& rnd, glm::vec2 centre, float cell, Rgb accent) {
    // All four draws happen before the switch, even for a cell left empty, so each call uses the
    // same count. Kind 7 is the empty one, about one cell in eight.
    const int kind = rnd.below(8);
    const Rgb color = rnd.below(10) < 7 ? kInk : accent;
    // r runs from 0.28 to 0.45 of a cell. With the triangle's factor of 1.2 a corner reaches at
    // most 0.54 from the centre, slightly over the cell's edge.
    const float r = cell * (0.28f + 0.17f * rnd.unit());
    const float angle = rnd.unit() * 2.0f * kPi;
    switch (kind) {
        case 0: c.fillCircle(centre, r, color); break;
        case 1: c.fillRing(centre, r, r * 0.55f, color); break;
        case 2: c.fillConvex(regularPolygon(centre, r * 1.2f, 3, angle), color); break;
        case 3: c.fillConvex(regularPolygon(centre, r * 1.15f, 4, angle), color); break;
        case 4: c.fillConvex(regularPolygon(centre, r * 1.1f, 5, angle), color); break;
        case 5:
            c.fillConvex(bar(centre, r * 2.2f, r * 0.55f, angle), color);
            c.fillConvex(bar(centre, r * 2.2f, r * 0.55f, angle + kPi / 2.0f), color);
            break;
        case 6: c.fillConvex(bar(centre, r * 2.3f, r * 0.6f, angle), color); break;
        default: break;  // an empty cell
    }
}

}  // namespace

render::Texture drawPanelArtwork(const PanelSpec& panel, TypeSetter& bold, TypeSetter& regular) {
    const int W = kPanelImageWidth, H = kPanelImageHeight;
    RasterCanvas c(W, H, kPaper);
    PatternRandom rnd(seedOf(panel.dataSet + "/" + panel.target));

    // Frame, title and the product's coloured rule.
    c.strokeRect(0, 0, W, H, 14, kInk);
    const int titleSize = bold.fitSize(panel.title, W - 96, 92);
    bold.draw(c, panel.title, titleSize, 44, 124, kInk);
    c.fillRect(44, 142, W - 44, 152, panel.accent);

    // The pattern: 12 x 6 cells, plus a solid corner block that fixes the panel's orientation.
    const float left = 44, top = 168, cell = (W - 88) / 12.0f;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 12; ++col) {
            // The corner cell makes no draws, so the other 71 cells use 284 numbers and the bar
            // code below takes the 285th.
            if (row == 0 && col == 11) continue;
            drawCell(c, rnd, {left + (col + 0.5f) * cell, top + (row + 0.5f) * cell}, cell, panel.accent);
        }
    c.fillConvex({{left + 11 * cell + 4, top + 4}, {left + 12 * cell - 4, top + 4}, {left + 12 * cell - 4, top + cell - 4}}, kInk);

    // Footer: the product's name and a bar code of the seed, both unique to the panel.
    regular.draw(c, "ZARVIK AR \xc2\xb7 " + panel.productTitle, 20, 44, H - 30, kInk);
    const std::uint64_t code = rnd.next();
    // 24 bars at a pitch of 9 take 216 pixels and end at the right margin. The lowest bit comes
    // first; a 1 is 6 wide, a 0 is 3.
    float x = W - 44 - 24 * 9.0f;
    for (int bit = 0; bit < 24; ++bit) {
        const float w = (code >> bit) & 1u ? 6.0f : 3.0f;
        c.fillRect(x, H - 52, x + w, H - 26, kInk);
        x += 9.0f;
    }
    return c.toTexture();
}

// Names go in unescaped, so they must hold no quotes or backslashes. A data set without panels
// gives an empty target list.
std::string dataSetJson(const std::string& dataSet, const std::vector<PanelSpec>& panels) {
    auto number = [](float v) {
        char buf[32];
        // Four significant digits hide the float's rounding error: 0.18f prints as 0.18, not
        // 0.180000007.
        std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v));
        return std::string(buf);
    };
    std::string out = "{\n  \"name\": \"" + dataSet + "\",\n  \"targets\": [\n";
    bool first = true;
    for (auto& p : panels) {
        if (p.dataSet != dataSet) continue;
        if (!first) out += ",\n";
        first = false;
        out += "    {\"name\": \"" + p.target + "\", \"image\": \"" + p.image + "\", \"size\": [" + number(p.width) + ", " +
               number(p.height) + "]}";
    }
    out += "\n  ]\n}\n";
    return out;
}

bool writeGarmentDataSets(const std::filesystem::path& folder, std::string* error) {
    auto bold = TypeSetter::open(TypeSetter::boldFont(), error);
    auto regular = bold ? TypeSetter::open(TypeSetter::regularFont(), error) : nullptr;
    if (!bold || !regular) return false;
    if (!files::createFolder(folder, error)) return false;
    for (auto& panel : garmentPanels()) {
        auto png = drawPanelArtwork(panel, *bold, *regular).encodePng(error);
        if (png.empty()) return false;
        if (!files::writeAtomic(folder / panel.image, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error))
            return false;
    }
    // The data sets come after all the images, so none lists an image that this run has not yet
    // written.
    for (auto& name : garmentDataSets())
        if (!files::writeAtomic(folder / (name + ".json"), dataSetJson(name, garmentPanels()), error)) return false;
    return true;
}

}  // namespace zk::panels
