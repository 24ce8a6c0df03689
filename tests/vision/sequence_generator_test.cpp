#include <fstream>

#include <gtest/gtest.h>

#include "vision/image_file.h"
#include "vision/synth/scorer.h"
#include "vision/synth/sequence_generator.h"
#include "vision_fixtures.h"

namespace zk::vision::synth {
namespace {

TEST(SequenceGenerator, SameSeedSameFramesOtherSeedOtherFrames) {
    SequenceOptions o;
    o.motion = Motion::Approach;
    o.frames = 90;
    auto frame = [&](unsigned seed, int index, TruthFrame* truth) {
        o.seed = seed;
        SequenceGenerator g(test::shippedTargets(), o);
        EXPECT_TRUE(g.ok()) << g.error();
        return g.render(index, truth);
    };
    TruthFrame ta, tb, tc;
    cv::Mat a = frame(5, 86, &ta), b = frame(5, 86, &tb), c = frame(6, 86, &tc);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(a, c, cv::NORM_L1), 0);
    ASSERT_EQ(truthLine(ta), truthLine(tb));
    ASSERT_FALSE(ta.targets.empty());
    // The focus panel fills a good part of the frame near the end of the approach.
    double share = 0;
    for (auto& t : ta.targets) share = std::max(share, t.frameShare);
    EXPECT_GT(share, 0.1);
}

// Frames a standard PNG reader opens, and a truth file the scorer reads back.
TEST(SequenceGenerator, WritesFramesAndTruth) {
    zk::test::TempDir dir;
    SequenceOptions o;
    o.motion = Motion::Still;
    o.frames = 3;
    SequenceGenerator g(test::shippedTargets(), o);
    std::string error;
    ASSERT_TRUE(writeSequence(g, dir.path(), &error)) << error;
    for (const char* name : {"000000.png", "000001.png", "000002.png"}) {
        cv::Mat f = readImageFile(dir.path() / "frames" / name, ImageColour::Bgr, nullptr);
        ASSERT_FALSE(f.empty()) << name;
        EXPECT_EQ(f.size(), cv::Size(640, 480));
        EXPECT_EQ(f.type(), CV_8UC3);
    }
    std::ifstream in(dir.path() / "truth.jsonl");
    std::vector<TruthFrame> truth;
    ASSERT_TRUE(readTruth(in, &truth, &error)) << error;
    ASSERT_EQ(truth.size(), 3u);
    EXPECT_EQ(truth[2].index, 2);
    EXPECT_FALSE(truth[0].targets.empty());

    // A folder that cannot be made is an error, not a crash.
    zk::test::writeFile(dir / "file", "x");
    EXPECT_FALSE(writeSequence(g, dir / "file" / "sub", &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(SequenceGenerator, UnreadablePanelImageIsAnError) {
    SequenceGenerator g({{"Nowhere", "/nonexistent/panel.png", 0.1, 0.1}}, SequenceOptions{});
    EXPECT_FALSE(g.ok());
    EXPECT_NE(g.error().find("Nowhere"), std::string::npos);
}

}  // namespace
}  // namespace zk::vision::synth
