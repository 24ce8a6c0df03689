// The shipped AR scene with the shipped anatomy product, run by `zarvik play` on a camera still
// where the heart panel lies off-centre and turned: the real tracker finds it, and the heart is
// drawn over the printed panel in the screenshot, not over its mirror image on the other side.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.h"
#include "vision/image_file.h"
#include "vision/synth/frame_files.h"

namespace zk::test {
namespace {

constexpr int kW = 1280, kH = 720;
// The still's lens: 50 degrees of vertical field of view, as the shipped AR camera.
constexpr double kF = 772.0, kCx = 639.5, kCy = 359.5;

struct Placement {
    const char* name;
    cv::Vec3d centre;  // OpenCV camera axes (x right, y down, z forward), metres
    double rollDegrees;  // turned in its own plane
    double yawDegrees;   // turned about the vertical
};

// The corners TL, TR, BR, BL of the printed 18 x 13.5 cm heart panel, in frame pixels.
std::vector<cv::Point2f> cornersOf(const Placement& at) {
    const double roll = at.rollDegrees * CV_PI / 180.0, yaw = at.yawDegrees * CV_PI / 180.0;
    const cv::Matx33d rz(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1);
    const cv::Matx33d ry(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
    // A panel facing the camera upright: its x to the right, its y (to its top) up, its face towards the camera.
    const cv::Matx33d faceOn(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const cv::Matx33d r = ry * rz * faceOn;
    std::vector<cv::Point2f> out;
    for (const auto& c : {cv::Vec3d(-0.09, 0.0675, 0), cv::Vec3d(0.09, 0.0675, 0), cv::Vec3d(0.09, -0.0675, 0),
                          cv::Vec3d(-0.09, -0.0675, 0)}) {
        const cv::Vec3d p = r * c + at.centre;
        out.emplace_back(static_cast<float>(kF * p[0] / p[2] + kCx), static_cast<float>(kF * p[1] / p[2] + kCy));
    }
    return out;
}

cv::Point2f project(const cv::Vec3d& p) {
    return {static_cast<float>(kF * p[0] / p[2] + kCx), static_cast<float>(kF * p[1] / p[2] + kCy)};
}

// A wooden table with the heart panel printed on it where `corners` put it (BGR).
cv::Mat stillWith(const std::vector<cv::Point2f>& corners) {
    cv::Mat frame(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double grain = 0.5 + 0.5 * std::sin(x * 0.021 + 9.0 * std::sin(y * 0.006));
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(68 + 10 * grain), cv::saturate_cast<uchar>(105 + 18 * grain),
                                                  cv::saturate_cast<uchar>(150 + 25 * grain));
        }
    if (corners.empty()) return frame;
    const cv::Mat art = vision::readImageFile(sourceDir() / "data" / "datasets" / "anatomy_heart.png", vision::ImageColour::Bgr, nullptr);
    EXPECT_FALSE(art.empty());
    cv::Mat small;
    cv::resize(art, small, {400, 300}, 0, 0, cv::INTER_AREA);
    const std::vector<cv::Point2f> edges = {{-0.5f, -0.5f}, {399.5f, -0.5f}, {399.5f, 299.5f}, {-0.5f, 299.5f}};
    const cv::Mat h = cv::getPerspectiveTransform(edges, corners);
    cv::Mat warped, mask;
    cv::warpPerspective(small, warped, h, frame.size(), cv::INTER_LINEAR);
    cv::warpPerspective(cv::Mat(small.size(), CV_8UC1, cv::Scalar(255)), mask, h, frame.size(), cv::INTER_LINEAR);
    cv::Mat paper;
    warped.convertTo(paper, -1, 245.0 / 255.0);
    paper.copyTo(frame, mask > 127);
    return frame;
}

struct Pixels {
    int count = 0;
    double sumX = 0;
    double meanX() const { return count ? sumX / count : -1.0; }
};

// Pixels of the screenshot the camera still does not have: what the application drew over it
// (the heart and what hangs from its panel), apart from what it draws with no panel found.
Pixels drawnOver(const cv::Mat& shot, const cv::Mat& still, const cv::Mat& shotWithout, const cv::Mat& stillWithout) {
    Pixels out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            auto differs = [&](const cv::Mat& a, const cv::Mat& b) {
                const cv::Vec3b p = a.at<cv::Vec3b>(y, x), q = b.at<cv::Vec3b>(y, x);
                return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
            };
            if (differs(shot, still) && !differs(shotWithout, stillWithout)) {
                ++out.count;
                out.sumX += x;
            }
        }
    return out;
}

std::string runPlay(const std::filesystem::path& scenario, const std::filesystem::path& dataDir, int* code) {
    const std::string command = std::string("'") + ZARVIK_BINARY + "' play '" + scenario.string() + "' --quiet --data-dir '" +
                                dataDir.string() + "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = pclose(pipe);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Menu, Human anatomy, the bundle placed; then the empty table and a screenshot, the still with
// the panel and a screenshot.
nlohmann::json roadTo(const std::string& tableOnly, const std::string& withPanel, const cv::Point2f& centre) {
    using nlohmann::json;
    const std::string lens = "772.0,772.0,639.5,359.5";
    return json{{"description", "the heart panel found off-centre and turned in a camera still"},
                {"start_scene", "Menu"},
                {"steps", json::array({
                              {{"frames", 20}},
                              {{"press", "Canvas/FirstRunHelp/CloseButton"}},
                              {{"frames", 20}},
                              {{"press", "Canvas/Products/HumanAnatomyButton"}},
                              {{"permission", {{"camera", "true"}}}},
                              {{"expect_scene", "ARScene"}, {"timeout_s", 20}},
                              {{"until_log", "assetLoaded zv_human_anatomy"}, {"timeout_s", 30}},
                              {{"frames", 20}},
                              {{"press", "Canvas/HandGesturesView/CloseButton"}},
                              {{"camera", {{"input", tableOnly}, {"intrinsics", lens}}}},
                              {{"frames", 20}},
                              {{"screenshot", "without.png"}},
                              {{"camera", {{"input", withPanel}, {"intrinsics", lens}}}},
                              {{"frames", 30}},
                              {{"expect", {{"object", "zv_human_anatomy/HeartTarget"}, {"component", "Trackable"}, {"field", "status"},
                                           {"equals", "TRACKED"}}}},
                              {{"expect_projection", {{"object", "zv_human_anatomy/HeartTarget"}, {"pixel", {centre.x, centre.y}}, {"within", 8}}}},
                              {{"screenshot", "with.png"}},
                          })}};
}

TEST(OffCentreOverlay, TheHeartIsDrawnOverAPanelInTheRightThirdTurnedAndTilted) {
    TempDir dir;
    const Placement at{"right third", {0.19, 0.02, 0.55}, 25.0, 25.0};
    const auto corners = cornersOf(at);
    const cv::Point2f centre = project(at.centre);
    ASSERT_GT(centre.x, kW * 2.0 / 3.0) << "the panel lies in the right third";
    const cv::Mat table = stillWith({}), still = stillWith(corners);
    ASSERT_TRUE(vision::synth::writePngFile(dir / "table.png", table, nullptr));
    ASSERT_TRUE(vision::synth::writePngFile(dir / "still.png", still, nullptr));
    writeFile(dir / "road.json", roadTo("table.png", "still.png", centre).dump(1));
    int code = -1;
    const std::string out = runPlay(dir / "road.json", dir / "data", &code);
    ASSERT_EQ(code, 0) << out;

    const cv::Mat with = vision::readImageFile(dir / "with.png", vision::ImageColour::Bgr, nullptr);
    const cv::Mat without = vision::readImageFile(dir / "without.png", vision::ImageColour::Bgr, nullptr);
    ASSERT_EQ(with.size(), cv::Size(kW, kH));
    ASSERT_EQ(without.size(), cv::Size(kW, kH));
    const Pixels drawn = drawnOver(with, still, without, table);
    ASSERT_GT(drawn.count, 4000) << "the heart is drawn";
    EXPECT_GT(drawn.meanX(), kW / 2.0) << "not over the panel's mirror image on the left";
    // The heart and its panel's menu lie over the panel, in the right part of the screen.
    float left = kW, right = 0;
    for (const auto& c : corners) left = std::min(left, c.x), right = std::max(right, c.x);
    EXPECT_GT(drawn.meanX(), left - 60.0) << "drawn around x = " << drawn.meanX() << ", the panel spans " << left << "-" << right;
    EXPECT_LT(drawn.meanX(), right + 60.0) << "drawn around x = " << drawn.meanX() << ", the panel spans " << left << "-" << right;
}

}  // namespace
}  // namespace zk::test
