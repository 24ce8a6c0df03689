#pragma once
// Scores tracking output (the JSON Lines of track_output.h) against the truth of a
// synthetic sequence: how often and how soon panels are found, how exact their corners
// are, how still they stay, and whether anything is reported that is not there.

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "vision/synth/sequence_generator.h"

namespace zk::vision::synth {

struct ReportedTarget {
    std::string name, status;
    std::array<cv::Point2f, 4> corners;
};
struct ReportedFrame {
    int index = 0;
    double milliseconds = 0;
    std::vector<ReportedTarget> targets;
};

// Parsers for the two JSON Lines files; false with *error naming the line.
bool readTruth(std::istream& in, std::vector<TruthFrame>* frames, std::string* error);
bool readTracking(std::istream& in, std::vector<ReportedFrame>* frames, std::string* error);

struct Rate {
    long hits = 0, total = 0;
    double share() const { return total ? static_cast<double>(hits) / total : 0.0; }
};

struct Score {
    // Found (reported at its place: mean corner error under 25 px) among the frames where
    // a panel is, in turn: >= 10 % of the frame unoccluded; tilted 45-60 degrees; blurred
    // beyond 20 px; only 50-80 % in view; 2-10 % of the frame; partly under the hand.
    std::map<std::string, Rate> found;
    Rate within5px;              // corners within 5 px (mean of the four), frames >= 10 %
    std::vector<double> cornerErrors;  // mean corner error of every found frame >= 10 %
    std::vector<int> delays;     // frames from coming into view (>= 10 %) to being found
    std::vector<double> stillMotion;   // frame-to-frame corner motion, still camera
    long falseReports = 0;       // targets reported where they are not (or far from it)
    long frames = 0;
    std::vector<double> milliseconds;

    void add(const Score& other);
};

// `stillCamera`: the sequence's camera does not move, so any corner motion is jitter.
Score scoreSequence(const std::vector<TruthFrame>& truth, const std::vector<ReportedFrame>& tracked, bool stillCamera);

// The categories of `found`, in report order.
const std::vector<std::string>& scoreCategories();

// A readable report: one line per figure, each with the aim it is held to.
std::string formatScore(const Score& score);

double percentile(std::vector<double> values, double p);

}  // namespace zk::vision::synth
