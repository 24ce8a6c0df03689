// The scenario steps of the gallery: its permission answer and the files a user picks, and
// expectations on albums, saved pictures and share requests.
//
//   {"gallery": {"permission": "Granted"|"Denied"|"ShouldAsk",
//                "pick_image": FILE or null, "pick_video": FILE or null}}
//       (also a start key; FILE is a location such as "gallery:/Camera/a.png" or a path
//        relative to the scenario; null is a cancelled pick)
//   {"expect_gallery": ALBUM, "count": N, "names": [...]}      the album's pictures, by name
//   {"expect_image": LOCATION, "size": [w, h], "has_color": [r, g, b], "lacks_color": [r, g, b],
//    "tolerance": T, "region": [x, y, w, h]}
//                         a PNG file that decodes; some pixel has (or no pixel has) the colour,
//                         each channel within T (default 8); with a region, only the pixels of
//                         that rectangle count (x, y from the picture's top-left corner)
//   {"expect_share": {"count": N, "last": [LOCATION, ...]}}    the share sheet's requests

#include <algorithm>
#include <cstdlib>

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/files.h"
#include "platform/gallery.h"
#include "platform/render/texture.h"

namespace zk {

using nlohmann::json;

namespace {

// Callers deal with null themselves, so here it is an error like any other non-string. A plain
// path is joined to the scenario's folder and tidied as text: "../pics/./a.png" in /s/run gives
// /s/pics/a.png. An absolute path replaces the folder, as std::filesystem's operator/ does.
// Whether the file exists is not checked.
std::string fileArg(ScenarioRun& run, const json& v, const char* what) {
    if (!v.is_string() || v.get<std::string>().empty())
        throw ScenarioFormatError(std::string(what) + " takes a file (a location or a path relative to the scenario) or null");
    const std::string s = v.get<std::string>();
    // The marker may stand anywhere in the text, so a relative path that contains ":/" is also
    // taken as a location.
    if (s.find(":/") != std::string::npos) return run.location(s).string();
    return (run.scenarioDir() / s).lexically_normal().string();
}

// Shared by the start key and the step. Each key is applied as it is reached, so a malformed later
// key leaves the earlier settings in place. Keys that are absent leave their setting alone; a
// cancelled pick has to be written as an explicit null.
void applyGallery(ScenarioRun& run, const json& v) {
    if (!v.is_object()) throw ScenarioFormatError("\"gallery\" must be an object");
    for (auto& [key, value] : v.items()) {
        if (key == "permission") {
            auto p = value.is_string() ? galleryPermissionFromName(value.get<std::string>()) : std::nullopt;
            if (!p) throw ScenarioFormatError("gallery permission is \"Granted\", \"Denied\" or \"ShouldAsk\"");
            gallery().setPermission(*p);
        } else if (key == "pick_image") {
            // fileArg is evaluated only for a value that isn't null, which is what lets null
            // through as an empty answer instead of hitting the string check.
            gallery().setImageAnswer(value.is_null() ? std::nullopt : std::optional(fileArg(run, value, "pick_image")));
        } else if (key == "pick_video") {
            gallery().setVideoAnswer(value.is_null() ? std::nullopt : std::optional(fileArg(run, value, "pick_video")));
        } else {
            throw ScenarioFormatError("gallery: unknown key \"" + key + "\" (permission, pick_image, pick_video)");
        }
    }
}

// Accepts exactly three whole numbers from 0 to 255. A fraction such as 12.0 is refused as well,
// because the JSON library stores it as a floating-point number.
glm::ivec3 colorArg(const json& v, const char* what) {
    // The tests are ordered so that each protects the next: array before size, and integer before
    // get<int>().
    if (!v.is_array() || v.size() != 3 || !std::all_of(v.begin(), v.end(), [](const json& c) {
            return c.is_number_integer() && c.get<int>() >= 0 && c.get<int>() <= 255;
        }))
        throw ScenarioFormatError(std::string(what) + " takes [r, g, b], each 0 to 255");
    return {v[0].get<int>(), v[1].get<int>(), v[2].get<int>()};
}

// The default is an empty rectangle, which matches no pixels. Position and size may reach past the
// picture, since countColor cuts the rectangle to fit.
struct PixelRegion {
    int x = 0, y = 0, width = 0, height = 0;
};

// Counts the matching pixels in the part of the region that lies on the picture. A region of x -5,
// width 10, height 4 on a 100x50 picture runs from column 0 up to, not including, 5 and so looks
// at 20 pixels. A region wholly outside leaves the loops empty and returns 0.
long countColor(const render::Texture& image, glm::ivec3 color, int tolerance, const PixelRegion& region) {
    long found = 0;
    const int x0 = std::max(0, region.x), y0 = std::max(0, region.y);
    const int x1 = std::min(image.width, region.x + region.width), y1 = std::min(image.height, region.y + region.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const glm::u8vec4 p = image.pixel(x, y);
            // Each channel must be within the tolerance by itself, and alpha is ignored. With
            // tolerance 8 a wanted red of 200 accepts 192 to 208. The byte channels are widened to
            // int before the subtraction, so a darker pixel gives a negative difference and
            // doesn't wrap.
            if (std::abs(p.r - color.r) <= tolerance && std::abs(p.g - color.g) <= tolerance && std::abs(p.b - color.b) <= tolerance)
                ++found;
        }
    return found;
}

// Writes the colour in the form the scenario uses, so it can be compared with the step directly.
std::string colorText(glm::ivec3 c) {
    return "[" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + "]";
}

// Loads the picture first and then applies the optional checks in turn: size, region, has_color,
// lacks_color. A file that can't be decoded is therefore reported before a malformed size or
// region. Tolerance and region hold for both colour checks; with no optional key the step only
// establishes that the PNG decodes.
void expectImage(ScenarioRun& run, const json& step) {
    const json& loc = step["expect_image"];
    if (!loc.is_string()) throw ScenarioFormatError("expect_image takes a location");
    const auto path = run.location(loc.get<std::string>());
    int tolerance = 8;
    if (step.contains("tolerance")) {
        if (!step["tolerance"].is_number_integer() || step["tolerance"].get<int>() < 0)
            throw ScenarioFormatError("expect_image tolerance is a whole number of levels");
        tolerance = step["tolerance"].get<int>();
    }
    std::string error;
    auto image = render::Texture::loadPngFile(path, &error);
    if (!image) throw ExpectationFailed("expect_image: " + path.string() + " is not a readable PNG: " + error);
    if (step.contains("size")) {
        const json& s = step["size"];
        if (!s.is_array() || s.size() != 2 || !s[0].is_number_integer() || !s[1].is_number_integer())
            throw ScenarioFormatError("expect_image size takes [width, height]");
        if (image->width != s[0].get<int>() || image->height != s[1].get<int>())
            throw ExpectationFailed("expect_image: " + path.string() + " is " + std::to_string(image->width) + "x" +
                                    std::to_string(image->height));
    }
    // Starting from the whole picture lets both colour checks use countColor the same way, whether
    // or not a region was given.
    PixelRegion region{0, 0, image->width, image->height};
    if (step.contains("region")) {
        const json& r = step["region"];
        // Width and height must be at least 1, but x and y are free: negative values or values
        // past the edge are left for countColor to cut off.
        if (!r.is_array() || r.size() != 4 || !std::all_of(r.begin(), r.end(), [](const json& v) { return v.is_number_integer(); }) ||
            r[2].get<int>() < 1 || r[3].get<int>() < 1)
            throw ScenarioFormatError("expect_image region takes [x, y, width, height] in pixels");
        region = {r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
    }
    if (step.contains("has_color")) {
        const auto c = colorArg(step["has_color"], "has_color");
        if (countColor(*image, c, tolerance, region) == 0)
            throw ExpectationFailed("expect_image: no pixel of " + path.string() + " has the colour " + colorText(c));
    }
    if (step.contains("lacks_color")) {
        const auto c = colorArg(step["lacks_color"], "lacks_color");
        // The count is kept because the failure message tells how many pixels matched.
        if (long n = countColor(*image, c, tolerance, region); n > 0)
            throw ExpectationFailed("expect_image: " + std::to_string(n) + " pixels of " + path.string() + " have the colour " +
                                    colorText(c));
    }
}

// The album name is appended to the gallery's root folder, so it has to be a plain name and not a
// path that leads elsewhere.
void expectGallery(const json& step) {
    const json& album = step["expect_gallery"];
    if (!album.is_string() || !files::isPlainFileName(album.get<std::string>()))
        throw ScenarioFormatError("expect_gallery takes an album name");
    std::vector<std::string> names;
    for (const auto& f : files::list(gallery().root() / album.get<std::string>())) {
        const std::string name = f.filename().string();
        // Names that begin with a dot are left out of both "count" and "names".
        if (!name.empty() && name.front() != '.') names.push_back(name);
    }
    if (step.contains("count")) {
        if (!step["count"].is_number_integer()) throw ScenarioFormatError("expect_gallery count is a number");
        // Compared as signed numbers, so an expected count of -1 is simply a mismatch and doesn't
        // turn into a huge unsigned value.
        if (static_cast<long>(names.size()) != step["count"].get<long>())
            throw ExpectationFailed("expect_gallery: the album has " + json(names).dump());
    }
    // JSON arrays are equal only with the same elements in the same order, so "names" must follow
    // the order in which files::list returns them. A value that is no list also ends up here as a
    // mismatch.
    if (step.contains("names") && json(names) != step["names"])
        throw ExpectationFailed("expect_gallery: the album has " + json(names).dump());
}

// "count" compares the total number of requests on the share sheet, "last" only the files of the
// newest one. Either may be given alone.
void expectShare(ScenarioRun& run, const json& step) {
    const json& v = step["expect_share"];
    if (!v.is_object()) throw ScenarioFormatError("expect_share must be an object");
    const auto& requests = shareSheet().requests();
    if (v.contains("count")) {
        if (!v["count"].is_number_integer()) throw ScenarioFormatError("expect_share count is a number");
        if (static_cast<long>(requests.size()) != v["count"].get<long>())
            throw ExpectationFailed("expect_share: " + std::to_string(requests.size()) + " share requests");
    }
    if (v.contains("last")) {
        if (!v["last"].is_array()) throw ScenarioFormatError("expect_share last takes a list of locations");
        std::vector<std::string> wanted;
        for (const json& l : v["last"]) {
            if (!l.is_string()) throw ScenarioFormatError("expect_share last takes a list of locations");
            // Both sides are normalised as text, so "a/./b.png" and "a/b.png" count as the same
            // file. Links on disk are not resolved.
            wanted.push_back(run.location(l.get<std::string>()).lexically_normal().string());
        }
        std::vector<std::string> got;
        // back() on an empty list is undefined, hence the guard. With no request, got stays empty
        // and only an empty "last" list equals it.
        if (!requests.empty())
            for (const auto& f : requests.back().files) got.push_back(std::filesystem::path(f).lexically_normal().string());
        // The files must agree in number and order, not just as a set.
        if (got != wanted) throw ExpectationFailed("expect_share: the last request shared " + json(got).dump());
    }
}

}  // namespace

// expect_image and the other expectations are handed the whole step, because their options such as
// "size" or "count" stand beside the step's key and not beneath it.
void registerGallerySteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("gallery", [](ScenarioRun& run, const json& v) { applyGallery(run, v); });
    ext.addStep("gallery", [](ScenarioRun& run, const json& step) { applyGallery(run, step["gallery"]); });
    ext.addStep("expect_image", [](ScenarioRun& run, const json& step) { expectImage(run, step); });
    ext.addStep("expect_gallery", [](ScenarioRun&, const json& step) { expectGallery(step); });
    ext.addStep("expect_share", [](ScenarioRun& run, const json& step) { expectShare(run, step); });
}

}  // namespace zk
