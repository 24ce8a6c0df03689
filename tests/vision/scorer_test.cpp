/*
 * Feeds the scorer small hand-written sequences whose results can be worked out on paper. The
 * helpers build JSON lines, readTruth and readTracking parse them into frames, and scoreSequence
 * compares the two lists. In the tracking text a frame line with its processing time comes first,
 * followed by the reports for that frame. The last test gives the tracking reader malformed text
 * and expects an error that says where it failed.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "vision/synth/scorer.h"

namespace zk::vision::synth {
namespace {

// The targets go between the brackets as they are, so an empty string makes a frame with no panel
// in view.
std::string truthLine(int frame, const std::string& targets) {
    return "{\"frame\": " + std::to_string(frame) + ", \"t\": 0, \"targets\": [" + targets + "]}\n";
}
// A square of 100 px with its top left corner at (x, 0). report() draws the same square, so the
// difference between the two x values is the error of each corner and also their mean.
std::string panel(double x, double share, double inView = 1) {
    std::ostringstream o;
    o << "{\"name\": \"P\", \"corners\": [[" << x << ",0],[" << x + 100 << ",0],[" << x + 100 << ",100],[" << x
      << ",100]], \"in_view\": " << inView << ", \"occluded\": 0, \"frame_share\": " << share
      << ", \"tilt\": 10, \"blur\": 1}";
    return o.str();
}
// Position and rotation are fixed, so reports differ in pose only through their corners.
std::string report(int frame, const std::string& name, double x, const std::string& status = "TRACKED") {
    std::ostringstream o;
    o << "{\"frame\": " << frame << ", \"target\": \"" << name << "\", \"status\": \"" << status << "\", \"corners\": [["
      << x << ",0],[" << x + 100 << ",0],[" << x + 100 << ",100],[" << x << ",100]], \"position\": [0,0,1], \"rotation\": [0,0,0,1]}\n";
    return o.str();
}
std::string frameLine(int frame, double ms) {
    return "{\"frame\": " + std::to_string(frame) + ", \"t\": 0, \"ms\": " + std::to_string(ms) + "}\n";
}

// A panel in view from frame 1: missed at 1, found 3 px off at 2, 8 px off at 3, found
// far off (another place) at 4; a target that is nowhere is reported at 5.
TEST(Scorer, CountsFoundCornersDelaysAndFalseReports) {
    // A share of 0.2 puts the panel above the 10% limit of the class checked below in each of the
    // frames 1 to 4.
    std::istringstream truthText(truthLine(0, "") + truthLine(1, panel(10, 0.2)) + truthLine(2, panel(10, 0.2)) +
                                 truthLine(3, panel(10, 0.2)) + truthLine(4, panel(10, 0.2)) + truthLine(5, ""));
    std::istringstream trackText(frameLine(0, 1) + frameLine(1, 2) + frameLine(2, 3) + report(2, "P", 13) + frameLine(3, 4) +
                                 report(3, "P", 18) + frameLine(4, 5) + report(4, "P", 200) + frameLine(5, 6) +
                                 report(5, "Q", 0));
    std::vector<TruthFrame> truth;
    std::vector<ReportedFrame> tracked;
    std::string error;
    ASSERT_TRUE(readTruth(truthText, &truth, &error)) << error;
    ASSERT_TRUE(readTracking(trackText, &tracked, &error)) << error;
    Score s = scoreSequence(truth, tracked, false);
    // Frames 1 to 4 make the total of 4. Offsets of 3 px and 8 px both count as hits, the 190 px
    // at frame 4 does not, and only the 3 px one is within 5 px.
    EXPECT_EQ(s.found["visible >= 10%"].total, 4);
    EXPECT_EQ(s.found["visible >= 10%"].hits, 2);
    EXPECT_EQ(s.within5px.hits, 1);
    // In view from frame 1 and first found at frame 2, which is a delay of 2 - 1 = 1 frame.
    EXPECT_EQ(s.delays, std::vector<int>{1});
    EXPECT_EQ(s.falseReports, 2);  // far off at 4, and Q at 5
    // One time per frame line, including the frames without any report.
    EXPECT_EQ(s.milliseconds.size(), 6u);
}

TEST(Scorer, StillCameraMotionIsJitter) {
    std::istringstream truthText(truthLine(0, panel(10, 0.2)) + truthLine(1, panel(10, 0.2)) + truthLine(2, panel(10, 0.2)));
    std::istringstream trackText(frameLine(0, 1) + report(0, "P", 10) + frameLine(1, 1) + report(1, "P", 10.5) +
                                 frameLine(2, 1) + report(2, "P", 10.5));
    std::vector<TruthFrame> truth;
    std::vector<ReportedFrame> tracked;
    std::string error;
    ASSERT_TRUE(readTruth(truthText, &truth, &error));
    ASSERT_TRUE(readTracking(trackText, &tracked, &error));
    // Passing true marks the camera as still, and the movement of the reported corners is then
    // collected in stillMotion.
    Score s = scoreSequence(truth, tracked, true);
    // Three reports give two steps. Each is measured from the previous report, not from the truth:
    // 10 to 10.5 is 0.5, and 10.5 to 10.5 is 0 although the panel is still half a pixel off.
    ASSERT_EQ(s.stillMotion.size(), 2u);
    EXPECT_NEAR(s.stillMotion[0], 0.5, 1e-6);
    EXPECT_NEAR(s.stillMotion[1], 0.0, 1e-6);
}

TEST(Scorer, BadLinesAreNamed) {
    // In turn: text that is not JSON after a good line, a report with no frame line before it and
    // an empty corner list, and a report after its frame line that lacks the remaining fields.
    for (const std::string& text : {std::string("{\"frame\": 0, \"t\": 0, \"ms\": 1}\nnot json\n"),
                                    std::string("{\"frame\": 0, \"target\": \"P\", \"corners\": []}\n"),
                                    std::string("{\"frame\": 0, \"t\": 0, \"ms\": 1}\n{\"frame\": 0, \"target\": \"P\"}\n")}) {
        std::istringstream in(text);
        std::vector<ReportedFrame> frames;
        std::string error;
        EXPECT_FALSE(readTracking(in, &frames, &error)) << text;
        EXPECT_NE(error.find("tracking line"), std::string::npos);
    }
}

}  // namespace
}  // namespace zk::vision::synth
