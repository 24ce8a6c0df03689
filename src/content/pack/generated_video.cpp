/*
 * Turns a product's video recipes into encoded clips and draws each pixel itself. Each recipe item
 * is checked, then its frames go one by one through a single RGB buffer: drawPicture fills it for
 * a time in the clip and the encoder takes it. Shapes are signed distances in pixels, combined
 * with min and max, turned into soft-edged coverage and blended back to front, so the order of
 * drawing decides what covers what. Sizes in the picture are fractions of the width or height, so
 * it scales with the frame. A clip is encoded under a temporary name and renamed when finished.
 */
#include "content/pack/generated_video.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/video/media_encoder.h"

namespace zk::pack {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Channels run from 0 to 255 but stay floats, so blending and shading lose nothing until the final
// rounding.
struct Rgb {
    float r, g, b;
};

// t is not clamped here: 0 gives a, 1 gives b, and callers keep it in that range.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Coverage of a shape whose signed distance (in pixels, negative inside) is d: one pixel of
// soft edge, so the outlines do not flicker from frame to frame.
float coverage(float d) { return clamp01(0.5f - d); }

// Distance in pixels (approximately) from a point to an ellipse's outline, negative inside.
float ellipseDistance(float x, float y, float cx, float cy, float rx, float ry) {
    // k is 1 on the outline, and scaling by the smaller radius gives pixels. This is exact for a
    // circle and too short along the longer axis: with radii 10 and 20, a point 30 above the
    // centre has k = 1.5 and gets 5, not 10. Near the outline, where coverage needs it, the error
    // is small. Both radii must be above zero.
    const float u = (x - cx) / rx, v = (y - cy) / ry;
    const float k = std::sqrt(u * u + v * v);
    return (k - 1.0f) * std::min(rx, ry);
}

// Projects the point onto the line and clamps to the ends, so subtracting a half width gives a bar
// with round caps. The two ends must differ, or the division is 0/0.
float segmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

void drawBreathingLungs(int w, int h, double seconds, double length, std::vector<std::uint8_t>& rgb) {
    // 0 fully out at the start and the end of the clip, 1 fully in at its middle.
    const float breath = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * seconds / length));
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    // The lobes scale from 0.9 when empty to 1.04 when full.
    const float s = 0.9f + 0.14f * breath;
    const Rgb top{20, 34, 54}, bottom{8, 14, 26}, lung{232, 126, 138}, airway{228, 206, 198}, muscle{196, 86, 76};
    const float domeTop = H * (0.84f + 0.05f * breath);
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const float x = px + 0.5f, y = py + 0.5f;
            Rgb c = mix(top, bottom, y / H);
            // The diaphragm: a dome under the lungs that flattens and sinks as they fill.
            const float dx = (x - 0.5f * W) / (0.38f * W);
            // dx is 0 at the middle and 1 in size at the dome's ends, 0.12 and 0.88 of the width.
            if (std::abs(dx) < 1.0f) {
                // y grows downwards, so the dx * dx term lowers the ends. Breathed out, the dome
                // runs from 0.84 H in the middle to 0.90 H at the ends; breathed in, from 0.89 H
                // to 0.92 H, which is lower and flatter.
                const float dome = domeTop + H * (0.06f - 0.03f * breath) * dx * dx;
                const float band = std::abs(y - dome - H * 0.012f) - H * 0.012f;
                c = mix(c, muscle, coverage(band));
            }
            // Two lobes; the left one (the viewer's right) leaves room for the heart.
            const float left = ellipseDistance(x, y, 0.36f * W, 0.55f * H, 0.125f * W * s, 0.29f * H * s);
            float right = ellipseDistance(x, y, 0.64f * W, 0.56f * H, 0.115f * W * s, 0.27f * H * s);
            // The maximum with a negated distance cuts that circle out of the lobe.
            right = std::max(right, -(std::hypot(x - 0.52f * W, y - 0.80f * H) - 0.075f * W));
            for (float d : {left, right}) {
                const float a = coverage(d);
                if (a <= 0) continue;
                // Lit from the upper left: lighter towards the middle and the top.
                const float depth = clamp01(-d / (0.12f * H));
                // Brightness is 0.62 at the rim and 1 from 0.12 H inside, less up to 0.12 towards
                // the bottom, so it stays between 0.5 and 1.
                const float shade = 0.62f + 0.38f * depth - 0.12f * clamp01((y - 0.45f * H) / (0.4f * H));
                c = mix(c, {lung.r * shade, lung.g * shade, lung.b * shade}, a);
            }
            // Trachea and bronchi, over the lobes.
            float air = std::abs(x - 0.5f * W) - 0.018f * W;
            // The maximum keeps the part of the vertical strip between 0.10 H and 0.37 H.
            air = std::max(air, std::max(0.10f * H - y, y - 0.37f * H));
            const float bronchusWidth = 0.011f * W;
            // The minimum joins shapes. The bronchi start at 0.36 H, just inside the trachea's
            // lower end, so no gap shows, and one coverage call for all three leaves no seam.
            air = std::min(air, segmentDistance(x, y, 0.5f * W, 0.36f * H, 0.40f * W, 0.47f * H) - bronchusWidth);
            air = std::min(air, segmentDistance(x, y, 0.5f * W, 0.36f * H, 0.60f * W, 0.47f * H) - bronchusWidth);
            // One light and dark ring every 0.018 H, about 6.5 pixels at a height of 360.
            const float rings = 0.85f + 0.15f * std::cos(y / (0.018f * H) * 2 * std::numbers::pi_v<float>);
            c = mix(c, {airway.r * rings, airway.g * rings, airway.b * rings}, coverage(air));
            // How full the lungs are, as a bar along the bottom.
            const float barEnd = 0.06f * W + breath * 0.88f * W;
            // The whole track is tinted faintly and the part up to barEnd strongly. At a width of
            // 640 and half a breath, barEnd is 38.4 + 281.6 = 320, the middle.
            if (y > 0.955f * H && y < 0.975f * H && x > 0.06f * W) c = mix(c, {120, 200, 230}, x < barEnd ? 0.9f : 0.15f);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(py) * w + px) * 3];
            p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(c.r, 0.0f, 255.0f)));
            p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(c.g, 0.0f, 255.0f)));
            p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(c.b, 0.0f, 255.0f)));
        }
    }
}

[[noreturn]] void fail(const fs::path& file, const std::string& where, const std::string& why) {
    throw std::runtime_error(file.string() + ": " + where + ": " + why);
}

// The value is read as long long and checked before it is narrowed, so 4294967312 is refused
// instead of wrapping to 16. A number written as 25.0 is not an integer to the JSON library and is
// refused too.
int wholeNumberIn(const Json& item, const fs::path& file, const std::string& where, const char* key, int low, int high) {
    if (!item.contains(key) || !item[key].is_number_integer()) fail(file, where, std::string("needs a whole number \"") + key + "\"");
    const auto v = item[key].get<long long>();
    if (v < low || v > high)
        fail(file, where, std::string("\"") + key + "\" must be from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(v);
}

}  // namespace

bool drawPicture(const std::string& picture, int width, int height, double seconds, double length,
                 std::vector<std::uint8_t>& rgb) {
    // Sized and cleared on each call, so the caller may pass any vector, and an unknown picture
    // leaves a black frame.
    rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    if (picture == "breathing_lungs") {
        drawBreathingLungs(width, height, seconds, length, rgb);
        return true;
    }
    return false;
}

std::vector<fs::path> generateVideos(const fs::path& productDir, const fs::path& outDir) {
    const fs::path recipes = productDir / kVideoRecipes;
    std::error_code ec;
    if (!fs::exists(recipes, ec)) return {};
    std::ifstream in(recipes, std::ios::binary);
    if (!in) throw std::runtime_error(recipes.string() + ": cannot be read");
    // With exceptions off, bad JSON comes back as a discarded value, so the error can name the
    // file.
    Json doc = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(recipes.string() + ": not a JSON object");
    // Unknown keys are errors, so a misspelt one is reported instead of silently ignored.
    for (auto& [key, value] : doc.items())
        if (key != "videos") fail(recipes, key, "unknown key");
    if (!doc.contains("videos") || !doc["videos"].is_array()) fail(recipes, "videos", "must be a list");

    std::vector<fs::path> written;
    std::set<std::string> names;
    const Json& videos = doc["videos"];
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const Json& item = videos[i];
        const std::string where = "videos[" + std::to_string(i) + "]";
        if (!item.is_object()) fail(recipes, where, "must be an object");
        for (auto& [key, value] : item.items())
            if (key != "file" && key != "picture" && key != "width" && key != "height" && key != "fps" && key != "seconds")
                fail(recipes, where, "unknown key \"" + key + "\"");
        if (!item.contains("file") || !item["file"].is_string()) fail(recipes, where, "needs a \"file\" name");
        const std::string name = item["file"].get<std::string>();
        // The name becomes a file in the content store and a URL on the server: a plain name only.
        if (!files::isPlainFileName(name) || !name.ends_with(".mp4"))
            fail(recipes, where, "\"file\" must be a plain file name ending in .mp4");
        if (!names.insert(name).second) fail(recipes, where, "\"" + name + "\" is made twice");
        if (!item.contains("picture") || !item["picture"].is_string()) fail(recipes, where, "needs a \"picture\"");
        const std::string picture = item["picture"].get<std::string>();
        // The lower limits also keep the picture's divisions by width and height away from zero.
        const int width = wholeNumberIn(item, recipes, where, "width", 16, 3840);
        const int height = wholeNumberIn(item, recipes, where, "height", 16, 2160);
        // The 4:2:0 colour usual in H.264 keeps one sample for 2 by 2 pixels, which needs even
        // sides.
        if (width % 2 || height % 2) fail(recipes, where, "\"width\" and \"height\" must be even");
        const int fps = wholeNumberIn(item, recipes, where, "fps", 1, 120);
        if (!item.contains("seconds") || !item["seconds"].is_number() || item["seconds"].get<double>() <= 0 ||
            item["seconds"].get<double>() > 600)
            fail(recipes, where, "\"seconds\" must be a number above 0 and at most 600");
        const double seconds = item["seconds"].get<double>();
        std::vector<std::uint8_t> rgb;
        // A trial frame tests the picture's name before any folder or file is made, so the loop
        // below need not check the result again.
        if (!drawPicture(picture, width, height, 0, seconds, rgb)) fail(recipes, where, "no picture named \"" + picture + "\"");

        fs::create_directories(outDir, ec);
        if (ec) throw std::runtime_error(outDir.string() + ": cannot create (" + ec.message() + ")");
        const fs::path target = outDir / name;
        // In the same folder as the target, so the rename stays on one file system and the final
        // name never holds a half-encoded clip.
        const fs::path staging = outDir / ("." + name + ".encoding.mp4");
        std::string error;
        auto encoder = media::MediaEncoder::create(staging, {.width = width, .height = height, .frameRate = fps}, &error);
        if (!encoder) fail(recipes, where, error);
        // 4 seconds at 25 fps are 100 frames; 0.01 seconds would round to 0 and is raised to one
        // frame.
        const int frames = std::max(1, static_cast<int>(std::lround(seconds * fps)));
        for (int f = 0; f < frames; ++f) {
            // The last of 100 frames is at 3.96 seconds, not 4, so a looping clip does not show
            // its first position twice.
            drawPicture(picture, width, height, static_cast<double>(f) / fps, seconds, rgb);
            if (!encoder->write(rgb.data(), &error)) {
                // The encoder is destroyed before its output file is removed.
                encoder.reset();
                fs::remove(staging, ec);
                fail(recipes, where, error);
            }
        }
        const bool finished = encoder->finish(&error);
        encoder.reset();
        if (!finished) {
            fs::remove(staging, ec);
            fail(recipes, where, error);
        }
        fs::rename(staging, target, ec);
        if (ec) throw std::runtime_error(target.string() + ": cannot write (" + ec.message() + ")");
        written.push_back(target);
    }
    return written;
}

}  // namespace zk::pack
