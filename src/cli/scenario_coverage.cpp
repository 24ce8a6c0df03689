// The scenario step that checks how much of a picture something covers:
//
//   {"expect_coverage": FILE, "region": [x, y, w, h], "background": [r, g, b] or "color": [r, g, b],
//    "tolerance": T, "min": F, "max": F}
//
// FILE is a PNG (a location such as "gallery:/..." or a path relative to the scenario, e.g.
// the file of an earlier screenshot step). Inside the region (pixels from the top left; the
// whole picture by default) it counts the pixels that differ from `background` in some channel
// by more than T (default 24), or the pixels within T of `color` in every channel, and
// requires their share of the region to lie between min (default 0) and max (default 1).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli/scenario.h"
#include "platform/render/texture.h"

namespace zk {

using nlohmann::json;

namespace {

glm::ivec3 rgbArg(const json& v, const char* what) {
    if (!v.is_array() || v.size() != 3 || !std::all_of(v.begin(), v.end(), [](const json& c) {
            return c.is_number_integer() && c.get<int>() >= 0 && c.get<int>() <= 255;
        }))
        throw ScenarioFormatError(std::string("expect_coverage ") + what + " takes [r, g, b], each 0 to 255");
    return {v[0].get<int>(), v[1].get<int>(), v[2].get<int>()};
}

double fractionArg(const json& step, const char* key, double fallback) {
    if (!step.contains(key)) return fallback;
    const json& v = step[key];
    if (!v.is_number() || v.get<double>() < 0.0 || v.get<double>() > 1.0)
        throw ScenarioFormatError(std::string("expect_coverage ") + key + " is a share from 0 to 1");
    return v.get<double>();
}

std::filesystem::path pictureArg(ScenarioRun& run, const json& v) {
    if (!v.is_string() || v.get<std::string>().empty()) throw ScenarioFormatError("expect_coverage takes a PNG file");
    const std::string s = v.get<std::string>();
    if (s.find(":/") != std::string::npos) return run.location(s);
    return (run.scenarioDir() / s).lexically_normal();
}

void expectCoverage(ScenarioRun& run, const json& step) {
    const auto path = pictureArg(run, step["expect_coverage"]);
    const bool byBackground = step.contains("background");
    if (byBackground == step.contains("color"))
        throw ScenarioFormatError("expect_coverage takes either \"background\" or \"color\"");
    const glm::ivec3 reference = rgbArg(byBackground ? step["background"] : step["color"], byBackground ? "background" : "color");
    int tolerance = 24;
    if (step.contains("tolerance")) {
        if (!step["tolerance"].is_number_integer() || step["tolerance"].get<int>() < 0)
            throw ScenarioFormatError("expect_coverage tolerance is a whole number of levels");
        tolerance = step["tolerance"].get<int>();
    }
    const double lo = fractionArg(step, "min", 0.0), hi = fractionArg(step, "max", 1.0);
    if (lo > hi) throw ScenarioFormatError("expect_coverage min is above its max");

    std::string error;
    auto image = render::Texture::loadPngFile(path, &error);
    if (!image) throw ExpectationFailed("expect_coverage: " + path.string() + " is not a readable PNG: " + error);
    int x0 = 0, y0 = 0, w = image->width, h = image->height;
    if (step.contains("region")) {
        const json& r = step["region"];
        if (!r.is_array() || r.size() != 4 || !std::all_of(r.begin(), r.end(), [](const json& c) { return c.is_number_integer(); }))
            throw ScenarioFormatError("expect_coverage region takes [x, y, width, height] in pixels");
        x0 = r[0].get<int>(), y0 = r[1].get<int>(), w = r[2].get<int>(), h = r[3].get<int>();
        if (x0 < 0 || y0 < 0 || w < 1 || h < 1 || x0 + w > image->width || y0 + h > image->height)
            throw ScenarioFormatError("expect_coverage region lies outside the " + std::to_string(image->width) + "x" +
                                      std::to_string(image->height) + " picture");
    }
    long covered = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const glm::u8vec4 p = image->pixel(x, y);
            const int d = std::max({std::abs(p.r - reference.r), std::abs(p.g - reference.g), std::abs(p.b - reference.b)});
            if (byBackground ? d > tolerance : d <= tolerance) ++covered;
        }
    const double share = static_cast<double>(covered) / (static_cast<double>(w) * h);
    if (share < lo || share > hi) {
        std::ostringstream msg;
        msg << "expect_coverage: " << path.string() << " is covered over " << std::round(share * 1000.0) / 10.0
            << "% of the region, not " << lo * 100.0 << "% to " << hi * 100.0 << "%";
        throw ExpectationFailed(msg.str());
    }
}

}  // namespace

void registerCoverageSteps() {
    ScenarioExtensions::instance().addStep("expect_coverage", expectCoverage);
}

}  // namespace zk
