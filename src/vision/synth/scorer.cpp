/*
 * Reads truth and tracking lines, matches them by frame index and target name, and turns the pairs
 * into rates, errors, delays and counts. scoreSequence walks the truth frames in order, carrying
 * from one frame to the next which panels were visible, where they were reported and which still
 * wait for a first detection. Scores of several sequences are pooled with Score::add, and
 * formatScore prints the result. The category names are the keys that tie scoring to printing.
 */
#include "vision/synth/scorer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zk::vision::synth {

namespace {

// Also the line between a hit and a false report; an error of exactly 25 is already too far.
constexpr double kFoundError = 25.0;  // px: a report further off is not this panel

bool readCorners(const nlohmann::json& v, std::array<cv::Point2f, 4>* out) {
    if (!v.is_array() || v.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        const auto& p = v[static_cast<std::size_t>(i)];
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
        (*out)[i] = cv::Point2f(p[0].get<float>(), p[1].get<float>());
    }
    return true;
}

// Corner i is compared with corner i, so orientation counts: a square panel with 100 px sides
// reported a quarter turn off has an error of 100 and is not found.
double meanCornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
    double e = 0;
    for (int i = 0; i < 4; ++i) e += cv::norm(a[i] - b[i]);
    return e / 4;
}

}  // namespace

// These strings must match the ones scoreSequence counts under; a name spelled differently here
// would be printed as 0 of 0 frames.
const std::vector<std::string>& scoreCategories() {
    static const std::vector<std::string> c = {"visible >= 10%", "tilt 45-60 deg", "blur > 20 px",
                                               "50-80% in view", "small 2-10%",    "under the hand"};
    return c;
}

bool readTruth(std::istream& in, std::vector<TruthFrame>* frames, std::string* error) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank lines are counted as well, so the number in an error message is the line number in
        // the input.
        ++n;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        auto fail = [&] {
            if (error) *error = "truth line " + std::to_string(n) + " is not a truth frame";
            return false;
        };
        // Frame number and target list are required; the measurements further down fall back to 0
        // when their key is absent.
        if (j.is_discarded() || !j.is_object() || !j.contains("frame") || !j["frame"].is_number_integer() ||
            !j.contains("targets") || !j["targets"].is_array())
            return fail();
        TruthFrame f;
        f.index = j["frame"].get<int>();
        f.t = j.value("t", 0.0);
        for (auto& t : j["targets"]) {
            TruthTarget tt;
            if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || !t.contains("corners") ||
                !readCorners(t["corners"], &tt.corners))
                return fail();
            tt.name = t["name"].get<std::string>();
            tt.inView = t.value("in_view", 0.0);
            tt.occluded = t.value("occluded", 0.0);
            tt.frameShare = t.value("frame_share", 0.0);
            tt.tiltDegrees = t.value("tilt", 0.0);
            tt.blurPixels = t.value("blur", 0.0);
            f.targets.push_back(std::move(tt));
        }
        // Appended once its targets have passed, so a bad line adds nothing, though frames from
        // earlier lines remain.
        frames->push_back(std::move(f));
    }
    return true;
}

bool readTracking(std::istream& in, std::vector<ReportedFrame>* frames, std::string* error) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        auto fail = [&](const std::string& why) {
            if (error) *error = "tracking line " + std::to_string(n) + ": " + why;
            return false;
        };
        if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
        if (!j.contains("frame") || !j["frame"].is_number_integer()) return fail("no \"frame\" number");
        const int index = j["frame"].get<int>();
        // A line without "target" opens a frame, and the target lines after it belong to that
        // frame. A frame in which nothing was reported still has its own line, and so its cost is
        // still counted.
        if (!j.contains("target")) {
            ReportedFrame f;
            f.index = index;
            f.milliseconds = j.value("ms", 0.0);
            frames->push_back(std::move(f));
            continue;
        }
        // Targets attach to the last frame read, so a target line with another index would
        // otherwise land in the wrong frame.
        if (frames->empty() || frames->back().index != index) return fail("a target line before its frame line");
        ReportedTarget t;
        if (!j["target"].is_string() || !j.contains("corners") || !readCorners(j["corners"], &t.corners))
            return fail("a target needs a name and four corners");
        t.name = j["target"].get<std::string>();
        t.status = j.value("status", std::string());
        frames->back().targets.push_back(std::move(t));
    }
    return true;
}

// Adds hits and totals instead of averaging shares, so long sequences weigh more: 9 of 10 and 10
// of 90 give 19 of 100, not the 51 % a mean of the two rates would show.
void Score::add(const Score& o) {
    for (auto& [k, r] : o.found) {
        found[k].hits += r.hits;
        found[k].total += r.total;
    }
    within5px.hits += o.within5px.hits;
    within5px.total += o.within5px.total;
    cornerErrors.insert(cornerErrors.end(), o.cornerErrors.begin(), o.cornerErrors.end());
    delays.insert(delays.end(), o.delays.begin(), o.delays.end());
    stillMotion.insert(stillMotion.end(), o.stillMotion.begin(), o.stillMotion.end());
    falseReports += o.falseReports;
    frames += o.frames;
    milliseconds.insert(milliseconds.end(), o.milliseconds.begin(), o.milliseconds.end());
}

Score scoreSequence(const std::vector<TruthFrame>& truth, const std::vector<ReportedFrame>& tracked, bool still) {
    Score s;
    std::map<int, const ReportedFrame*> byIndex;
    // When an index occurs twice, the later report replaces the earlier one.
    for (auto& f : tracked) byIndex[f.index] = &f;
    std::map<std::string, int> episodeStart;          // target -> frame it came into view
    std::set<std::string> visibleBefore, seenEver;
    std::map<std::string, std::array<cv::Point2f, 4>> lastCorners;
    for (auto& f : truth) {
        ++s.frames;
        auto it = byIndex.find(f.index);
        // A truth frame without a report still counts against the rates, because its panels are
        // then simply not found.
        const ReportedFrame* r = it == byIndex.end() ? nullptr : it->second;
        if (r) s.milliseconds.push_back(r->milliseconds);
        std::set<std::string> visibleNow;
        std::map<std::string, std::array<cv::Point2f, 4>> cornersNow;
        for (auto& t : f.targets) {
            const ReportedTarget* rep = nullptr;
            if (r)
                for (auto& x : r->targets)
                    if (x.name == t.name) rep = &x;
            // The huge error of an unreported panel fails the threshold, so found implies that rep
            // is not null; the uses of rep->corners below rely on this.
            const double error = rep ? meanCornerError(rep->corners, t.corners) : 1e9;
            const bool found = error < kFoundError;
            if (rep) seenEver.insert(t.name);
            // Creates the category's entry on its first eligible frame, so a category that never
            // applied is absent from the map. One panel can count in several: a 5 % share, tilted
            // 50 degrees and fully in view, enters both the tilt and the small category.
            auto count = [&](const std::string& category, bool eligible) {
                if (!eligible) return;
                auto& rate = s.found[category];
                ++rate.total;
                if (found) ++rate.hits;
            };
            const bool main = t.frameShare >= 0.10;
            count("visible >= 10%", main);
            count("tilt 45-60 deg", t.tiltDegrees >= 45 && t.tiltDegrees <= 60 && t.frameShare >= 0.03 && t.inView > 0.95);
            count("blur > 20 px", t.blurPixels > 20 && t.frameShare >= 0.03 && t.inView > 0.95);
            count("50-80% in view", t.inView >= 0.5 && t.inView <= 0.8 && t.occluded < 0.05 && t.frameShare >= 0.03);
            count("small 2-10%", t.frameShare >= 0.02 && t.frameShare < 0.10 && t.inView > 0.95 && t.occluded < 0.05);
            count("under the hand", t.occluded >= 0.1 && t.occluded <= 0.5 && t.frameShare >= 0.03);
            if (main) {
                // Misses enter the total here but leave no entry in cornerErrors, so the printed
                // corner error describes found panels and this rate describes all large ones.
                ++s.within5px.total;
                if (found) {
                    s.cornerErrors.push_back(error);
                    if (error <= 5.0) ++s.within5px.hits;
                }
                visibleNow.insert(t.name);
                // A new episode starts when the panel was not large enough in the previous truth
                // frame, which includes coming back after a gap.
                if (!visibleBefore.count(t.name)) episodeStart[t.name] = f.index;
                if (found && episodeStart.count(t.name)) {
                    // In view from frame 10 and first found at 13 gives a delay of 3; found at
                    // once gives 0. Erasing the start keeps it to one delay per episode.
                    s.delays.push_back(f.index - episodeStart[t.name]);
                    episodeStart.erase(t.name);
                }
            }
            if (still && found) {
                // lastCorners holds the previous truth frame alone, so a frame in which the panel
                // was missed breaks the chain and no motion is measured across the gap.
                if (auto last = lastCorners.find(t.name); last != lastCorners.end())
                    s.stillMotion.push_back(meanCornerError(last->second, rep->corners));
                cornersNow[t.name] = rep->corners;
            }
            // Reported while in view but somewhere else: a wrong target.
            if (rep && !found && t.inView > 0.5 && rep->status != "EXTENDED_TRACKED") ++s.falseReports;
        }
        // Reported while not in view at all: false, unless it is a panel seen before whose
        // place is carried by the camera's motion.
        if (r)
            for (auto& x : r->targets) {
                bool inTruth = false;
                for (auto& t : f.targets)
                    if (t.name == x.name) inTruth = true;
                // The extended status excuses a report here only if the same panel was reported
                // earlier while it was in the truth.
                if (!inTruth && !(x.status == "EXTENDED_TRACKED" && seenEver.count(x.name))) ++s.falseReports;
            }
        // A panel that left the view before being found gets no delay.
        for (auto it2 = episodeStart.begin(); it2 != episodeStart.end();)
            it2 = visibleNow.count(it2->first) ? std::next(it2) : episodeStart.erase(it2);
        visibleBefore = visibleNow;
        lastCorners = cornersNow;
    }
    return s;
}

// Interpolates between the two nearest sorted values: for 1, 2, 4, 10 and p = 0.5 the position is
// 1.5, giving 3. An empty list gives 0. The vector is taken by value because it gets sorted.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    // Keeps the upper neighbour inside the list when p is 1 or there is a single value.
    const auto hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

std::string formatScore(const Score& s) {
    std::ostringstream o;
    char line[200];
    auto rate = [&](const std::string& label, const Rate& r, double aim) {
        std::snprintf(line, sizeof line, "%-26s %6.1f %%  (%ld of %ld frames; aim >= %.0f %%)\n", label.c_str(),
                      100 * r.share(), r.hits, r.total, 100 * aim);
        o << line;
    };
    for (auto& c : scoreCategories()) {
        // A category with no eligible frame is printed as 0 of 0, which keeps the report's rows
        // the same for any input.
        auto it = s.found.find(c);
        const double aim = c == "visible >= 10%" ? 0.95 : c == "small 2-10%" ? 0.5 : 0.8;
        rate("found, " + c, it == s.found.end() ? Rate{} : it->second, aim);
    }
    rate("corners within 5 px", s.within5px, 0.9);
    std::vector<double> delays(s.delays.begin(), s.delays.end());
    // Matches the "within 3 frames" in the text below; change them together.
    const long quick = std::count_if(s.delays.begin(), s.delays.end(), [](int d) { return d <= 3; });
    std::snprintf(line, sizeof line, "%-26s median %.0f, max %.0f frames; %ld of %zu within 3 frames\n", "first detection",
                  percentile(delays, 0.5), delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()), quick,
                  s.delays.size());
    o << line;
    std::snprintf(line, sizeof line, "%-26s median %.2f px, p90 %.2f px\n", "corner error", percentile(s.cornerErrors, 0.5),
                  percentile(s.cornerErrors, 0.9));
    o << line;
    std::snprintf(line, sizeof line, "%-26s median %.3f px  (aim < 0.5 px; %zu steps)\n", "still camera jitter",
                  percentile(s.stillMotion, 0.5), s.stillMotion.size());
    o << line;
    std::snprintf(line, sizeof line, "%-26s %ld  (aim 0)\n", "false reports", s.falseReports);
    o << line;
    std::snprintf(line, sizeof line, "%-26s p50 %.2f ms, p99 %.2f ms over %zu frames\n", "cost per frame",
                  percentile(s.milliseconds, 0.5), percentile(s.milliseconds, 0.99), s.milliseconds.size());
    o << line;
    return o.str();
}

}  // namespace zk::vision::synth
