// A camera panning fast smears the panels: the targets' smeared features find them while the
// smear lasts, only frames smeared along one direction are searched with them, and they are
// cached beside the sharp features under their own name.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/image_file.h"
#include "vision/quad_check.h"
#include "vision/sha256.h"
#include "vision/synth/evaluation.h"
#include "vision/synth/sequence_generator.h"
#include "vision/target_database.h"
#include "vision/target_detector.h"
#include "vision_fixtures.h"

namespace zk::vision::test {
namespace {

namespace fs = std::filesystem;
using synth::Motion;
using synth::SequenceGenerator;
using synth::SequenceOptions;
using synth::TruthFrame;

std::shared_ptr<TargetDatabase> shippedDatabase() {
    auto db = std::make_shared<TargetDatabase>();
    for (const auto& spec : shippedTargets()) {
        std::string error;
        auto t = compileTarget(spec, {}, &error);
        EXPECT_TRUE(t) << error;
        if (t) db->targets.push_back(std::make_shared<const CompiledTarget>(std::move(*t)));
    }
    db->rebuildIndex();
    return db;
}

// The smear measure tells a frame smeared by a pan from a sharp one, whatever it shows.
TEST(SmearedFrames, OnlyFramesSmearedAlongOneDirectionCountAsSmeared) {
    struct Case {
        Motion motion;
        int frame;
    };
    for (const Case c : {Case{Motion::Approach, 10}, Case{Motion::Overview, 40}, Case{Motion::Tilt, 30}, Case{Motion::Distractors, 45},
                         Case{Motion::FastPan, 10}, Case{Motion::FastPan, 40}}) {
        SequenceOptions o;
        o.motion = c.motion;
        o.seed = 1;
        SequenceGenerator g(shippedTargets(), o);
        ASSERT_TRUE(g.ok()) << g.error();
        TruthFrame truth;
        cv::Mat grey;
        cv::cvtColor(g.render(c.frame, &truth), grey, cv::COLOR_BGR2GRAY);
        double blur = 0;
        for (auto& t : truth.targets) blur = std::max(blur, t.blurPixels);
        const double smear = smearOf(grey);
        SCOPED_TRACE(std::string(synth::toString(c.motion)) + " frame " + std::to_string(c.frame) + ": blur " + std::to_string(blur) +
                     " px, smear " + std::to_string(smear));
        if (c.motion == Motion::FastPan) {
            ASSERT_GT(blur, 15.0) << "the case is a smeared frame";
            EXPECT_GT(smear, kSmearedFrame);
        } else {
            EXPECT_LT(smear, kSmearedFrame);
        }
    }
    // A sharp panel, and the same panel smeared 25 px sideways and upwards.
    const cv::Mat panel = readImageFile(zk::test::sourceDir() / "data/datasets/anatomy_heart.png", ImageColour::Grey, nullptr);
    ASSERT_FALSE(panel.empty());
    EXPECT_LT(smearOf(panel), kSmearedFrame);
    for (const cv::Size kernel : {cv::Size(25, 1), cv::Size(1, 25)}) {
        cv::Mat smeared;
        cv::blur(panel, smeared, kernel);
        EXPECT_GT(smearOf(smeared), kSmearedFrame) << kernel;
    }
}

// Frames of a fast pan where a panel fills at least a tenth of the frame, smeared 15-25 px: the
// sharp features alone find few of them, with the smeared ones most are found near their place.
TEST(SmearedFrames, SmearedFeaturesFindPanelsThatTheSharpOnesMiss) {
    const auto db = shippedDatabase();
    int cases = 0, sharpFound = 0, smearedFound = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SequenceOptions o;
        o.motion = Motion::FastPan;
        o.seed = seed;
        SequenceGenerator g(shippedTargets(), o);
        ASSERT_TRUE(g.ok()) << g.error();
        for (int i = 0; i < 90; i += 3) {
            TruthFrame truth;
            cv::Mat grey;
            cv::cvtColor(g.render(i, &truth), grey, cv::COLOR_BGR2GRAY);
            DetectorSettings sharp, smeared;
            smeared.smeared = true;
            const auto withSharp = detectTargets(grey, *db, {}, sharp);
            const auto withSmeared = detectTargets(grey, *db, {}, smeared);
            auto foundIn = [&](const std::vector<Detection>& found, const synth::TruthTarget& t) {
                for (auto& d : found) {
                    const CompiledTarget& target = *db->targets[static_cast<std::size_t>(d.target)];
                    if (target.name != t.name) continue;
                    return meanCornerError(projectCorners(d.homography, target.referenceCorners()), t.corners) < 10.0;
                }
                return false;
            };
            for (auto& t : truth.targets) {
                if (t.frameShare < 0.10 || t.inView < 0.95 || t.blurPixels < 15 || t.blurPixels > 25) continue;
                ++cases;
                sharpFound += foundIn(withSharp, t);
                smearedFound += foundIn(withSmeared, t);
            }
            // Whatever is found is where the truth has it: no wrong target from the loose matches.
            for (auto& d : withSmeared) {
                const std::string& name = db->targets[static_cast<std::size_t>(d.target)]->name;
                bool shown = false;
                for (auto& t : truth.targets) shown = shown || (t.name == name && t.inView > 0.3);
                EXPECT_TRUE(shown) << "seed " << seed << " frame " << i << ": " << name << " found where it is not";
            }
        }
    }
    ASSERT_GE(cases, 20);
    EXPECT_GE(smearedFound, 0.7 * cases) << smearedFound << " of " << cases << " (sharp alone " << sharpFound << ")";
    EXPECT_GE(smearedFound, sharpFound + cases / 2) << "sharp " << sharpFound << ", with smeared " << smearedFound << " of " << cases;
}

// Through the tracker: every panel that comes into view during a fast pan is found within three
// frames, and nothing is reported where it is not.
TEST(SmearedFrames, AFastPanFindsEachPanelWithinThreeFramesOfComingIntoView) {
    synth::Score total;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SequenceOptions o;
        o.motion = Motion::FastPan;
        o.seed = seed;
        SequenceGenerator g(shippedTargets(), o);
        ASSERT_TRUE(g.ok()) << g.error();
        auto tracker = shippedTracker(11);
        const synth::SequenceRun run = synth::runSequence(g, *tracker);
        total.add(synth::scoreSequence(run.truth, run.tracked, false));
    }
    ASSERT_GE(total.delays.size(), 20u);
    for (const int delay : total.delays) EXPECT_LE(delay, 3);
    EXPECT_EQ(total.falseReports, 0);
}

TEST(SmearedFrames, SmearedFeaturesAreCachedUnderTheirOwnNameAndRebuiltWhenDamaged) {
    zk::test::TempDir dir;
    const TargetSpec heart{"AnatomyHeartPanel", zk::test::sourceDir() / "data/datasets/anatomy_heart.png", 0.18, 0.135};
    std::string error;
    auto first = compileTarget(heart, dir.path(), &error);
    ASSERT_TRUE(first) << error;
    const std::string digest = *sha256OfFile(heart.image);
    const std::string key = digest + "-smeared-" + std::to_string(kSmearedFeatureVersion);
    const fs::path file = cacheFileFor(dir.path(), key);
    EXPECT_FALSE(fs::exists(file)) << "the smeared features are compiled when first needed, not with the target";
    ASSERT_GT(first->smearedFeatures().size(), 200);
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(cacheFileFor(dir.path(), digest))) << "the sharp features keep their own entry";
    const std::string bytes = zk::test::readFile(file);
    auto second = compileTarget(heart, dir.path(), &error);
    ASSERT_TRUE(second) << error;
    ASSERT_EQ(second->smearedFeatures().size(), first->smearedFeatures().size());
    EXPECT_EQ(cv::norm(second->smearedFeatures().descriptors, first->smearedFeatures().descriptors, cv::NORM_L1), 0);
    // A damaged entry is not trusted: compiled again and written sound.
    zk::test::writeFile(file, bytes.substr(0, bytes.size() / 2));
    auto rebuilt = compileTarget(heart, dir.path(), &error);
    ASSERT_TRUE(rebuilt) << error;
    EXPECT_EQ(rebuilt->smearedFeatures().size(), first->smearedFeatures().size());
    EXPECT_EQ(zk::test::readFile(file), bytes);
}

}  // namespace
}  // namespace zk::vision::test
