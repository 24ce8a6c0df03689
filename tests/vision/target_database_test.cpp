/*
 * Checks how targets are compiled into features and kept on disk, and how the tracker takes
 * several targets in one call. The cache tests run compileTarget on a temporary folder, then find
 * the entry through cacheFileFor and the image's SHA-256 digest, so digest, file name and content
 * are tested as one chain. They damage, replace or hand-write entries and look at the features or
 * bytes that come back. The tracker tests go through addTargets and judge it by its error text and
 * targetNames. Each test that writes files has its own TempDir, so no cache entry passes from one
 * test to another.
 */
#include <algorithm>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "vision/image_file.h"
#include "vision/sha256.h"
#include "vision/synth/frame_files.h"
#include "vision/target_database.h"
#include "vision_fixtures.h"

namespace zk::vision::test {
namespace {

namespace fs = std::filesystem;

// The last two numbers are the printed size, which must be positive. Tests also take the image
// path from here when they compute a digest, so the digest belongs to the very file that was
// compiled.
TargetSpec heart() {
    return {"AnatomyHeartPanel", zk::test::sourceDir() / "data/datasets/anatomy_heart.png", 0.18, 0.135};
}

TEST(Sha256, KnownDigests) {
    // With zero length the digest comes from the padding block alone.
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 1000000 bytes are exactly 15625 blocks of 64, so the state has to carry across many blocks
    // and the padding needs a block of its own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256Hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(TargetDatabase, CompiledFeaturesAreCachedAndReused) {
    zk::test::TempDir dir;
    std::string error;
    auto first = compileTarget(heart(), dir.path(), &error);
    ASSERT_TRUE(first) << error;
    // The entry's name depends on the image's digest and not on the target's name, so the test can
    // work out the path without asking compileTarget.
    const fs::path file = cacheFileFor(dir.path(), *sha256OfFile(heart().image));
    ASSERT_TRUE(fs::exists(file));
    auto second = compileTarget(heart(), dir.path(), &error);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->features.size(), first->features.size());
    // An L1 norm of 0 means that no descriptor byte differs. The sizes are asserted first because
    // cv::norm throws on matrices of different shapes.
    EXPECT_EQ(cv::norm(second->features.descriptors, first->features.descriptors, cv::NORM_L1), 0);
    // Reading index 7 relies on the heart image giving at least eight features.
    EXPECT_EQ(second->features.points[7], first->features.points[7]);
}

// A damaged cache entry is rebuilt from the image, never trusted, and rewritten sound.
TEST(TargetDatabase, CorruptCacheIsRebuilt) {
    zk::test::TempDir dir;
    std::string error;
    auto good = compileTarget(heart(), dir.path(), &error);
    ASSERT_TRUE(good);
    const fs::path file = cacheFileFor(dir.path(), *sha256OfFile(heart().image));
    const std::string bytes = zk::test::readFile(file);
    // Three kinds of damage: a file cut in half, a file with none of the format, and one of full
    // length with a single bit flipped in byte 300. A length check cannot find the last one. The
    // entry must be longer than 300 bytes for this case to be built.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), std::string("garbage"),
                                       bytes.substr(0, 300) + char(bytes[300] ^ 0x40) + bytes.substr(301)}) {
        zk::test::writeFile(file, damaged);
        // The reader is tried before compileTarget, because compileTarget rewrites the file and
        // the damage would be gone.
        EXPECT_FALSE(readCachedFeatures(file, *sha256OfFile(heart().image), good->imageSize));
        auto rebuilt = compileTarget(heart(), dir.path(), &error);
        ASSERT_TRUE(rebuilt) << error;
        EXPECT_EQ(rebuilt->features.size(), good->features.size());
        // Equal bytes need a deterministic compile: the same image must give the same features in
        // the same order. It also means the next round starts from a sound file.
        EXPECT_EQ(zk::test::readFile(file), bytes);
    }
}

// Features compiled with the application are read from the shipped folder: nothing is
// compiled, so nothing is written to the writable cache, sharp or smeared. A damaged shipped
// file is not trusted: the target is compiled and cached as if it were not there.
TEST(TargetDatabase, ShippedFeaturesServeTheirImageAndADamagedOneIsCompiledAfresh) {
    zk::test::TempDir dir;
    std::string error;
    // Given a single folder, compileTarget writes there. That fills the folder which the later
    // calls pass second, as the shipped one.
    auto shipped = compileTarget(heart(), FeatureCaches{dir / "shipped"}, &error);
    ASSERT_TRUE(shipped) << error;
    // Smeared features get their file only when asked for, so this call puts them into the shipped
    // folder too. Without it, the request on fromShipped would have to compute them and write to
    // the cache, and the check for an empty cache would fail.
    const Features shippedSmeared = shipped->smearedFeatures();
    ASSERT_GT(shippedSmeared.size(), 0);

    auto fromShipped = compileTarget(heart(), FeatureCaches{dir / "cache", dir / "shipped"}, &error);
    ASSERT_TRUE(fromShipped) << error;
    EXPECT_EQ(cv::norm(fromShipped->features.descriptors, shipped->features.descriptors, cv::NORM_L1), 0);
    EXPECT_EQ(fromShipped->smearedFeatures().size(), shippedSmeared.size());
    // The folder may be missing or present but empty; both count as nothing written. exists is
    // asked first because is_empty throws on a missing path.
    EXPECT_FALSE(fs::exists(dir / "cache") && !fs::is_empty(dir / "cache")) << "nothing compiled, nothing written";

    const fs::path file = cacheFileFor(dir / "shipped", *sha256OfFile(heart().image));
    const std::string bytes = zk::test::readFile(file);
    // Half a file stands in the shipped folder while the cache folder has no entry, so the
    // features can come only from the image.
    zk::test::writeFile(file, bytes.substr(0, bytes.size() / 2));
    auto compiled = compileTarget(heart(), FeatureCaches{dir / "cache", dir / "shipped"}, &error);
    ASSERT_TRUE(compiled) << error;
    EXPECT_EQ(compiled->features.size(), shipped->features.size());
    // The new entry is compared with the shipped bytes read before the damage: what is written
    // does not depend on the folder it goes to.
    EXPECT_EQ(zk::test::readFile(cacheFileFor(dir / "cache", *sha256OfFile(heart().image))), bytes);
}

// A record with a sound checksum but values no compiler writes (a point off the image, a
// size that is not a positive finite number) makes the whole entry untrusted.
TEST(TargetDatabase, CacheRecordsOutsideTheImageAreRefused) {
    zk::test::TempDir dir;
    const cv::Size image(96, 72);
    // Any 64 characters serve as the digest here, since entries are written and read directly and
    // no image is opened.
    const std::string digest(64, 'a');
    const fs::path file = dir.path() / "entry.zkvt";
    Features f;
    f.points = {{10, 10}, {20, 30}};
    f.sizes = {7, 7};
    // One row of 32 bytes for each of the two points, so that the points, sizes and descriptors
    // agree in number.
    f.descriptors = cv::Mat(2, 32, CV_8U, cv::Scalar(0x5a));
    ASSERT_TRUE(writeCachedFeatures(file, digest, image, f));
    // The unchanged record must read back first. Only then do the refusals below show that the
    // changed point or size was the cause, and not the digest, the image size or the descriptors.
    ASSERT_TRUE(readCachedFeatures(file, digest, image));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { cv::Point2f point; float size; };
    // Each case spoils the second record only and leaves the first sound. The image is 96 wide, so
    // x runs from 0 to 95 and 96 is the first value outside. NaN compares false with everything,
    // so a range test written as "refuse if below 0 or above the width" would let it through.
    for (const Case& c : {Case{{20, 30}, inf}, Case{{20, 30}, nan}, Case{{20, 30}, 0}, Case{{20, 30}, -1},
                          Case{{96, 30}, 7}, Case{{20, -1}, 7}, Case{{nan, 30}, 7}, Case{{inf, 30}, 7}}) {
        Features bad = f;
        bad.points[1] = c.point;
        bad.sizes[1] = c.size;
        // The writer accepts these values, so refusing them is the reader's task.
        ASSERT_TRUE(writeCachedFeatures(file, digest, image, bad));
        EXPECT_FALSE(readCachedFeatures(file, digest, image)) << c.point << " size " << c.size;
    }
}

// The cache is keyed by the image's digest: a changed image is compiled afresh.
TEST(TargetDatabase, ChangedImageIsCompiledAgain) {
    zk::test::TempDir dir;
    // The test works on a copy because it overwrites the image later, and the data folder must
    // stay as it is.
    const fs::path image = dir / "panel.png";
    fs::copy_file(heart().image, image);
    TargetSpec spec{"P", image, 0.18, 0.135};
    std::string error;
    auto a = compileTarget(spec, dir / "cache", &error);
    ASSERT_TRUE(a);
    cv::Mat flipped;
    // Flip code 1 mirrors left to right. The size stays the same, so only the content, and with it
    // the digest, tells the two images apart.
    cv::flip(readImageFile(image, ImageColour::Bgr, nullptr), flipped, 1);
    ASSERT_TRUE(synth::writePngFile(image, flipped, nullptr));
    auto b = compileTarget(spec, dir / "cache", &error);
    ASSERT_TRUE(b);
    // Mirroring moves x to cols - 1 - x: in an image 800 wide, x = 100 goes to 699. The check
    // relies on the first feature of both compiles being the same spot of the picture, to within 2
    // pixels.
    EXPECT_NEAR(b->features.points[0].x, static_cast<float>(flipped.cols - 1) - a->features.points[0].x, 2.0f);
    // Both images have their entries: the sharp and (once asked for) the smeared features of each.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator()), 2);
    (void)a->smearedFeatures();
    (void)b->smearedFeatures();
    // A default-built directory_iterator marks the end, so the distance is the number of entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator()), 4);
}

TEST(ImageTrackerTargets, BadTargetsGiveClearErrorsAndKeepTheOthers) {
    zk::test::TempDir dir;
    zk::test::writeFile(dir / "not_an_image.png", "this is text");
    // A plain grey picture decodes well but has no corners to find, so it fails later than the
    // text file does, at the feature count.
    synth::writePngFile(dir / "plain.png", cv::Mat(600, 800, CV_8UC3, cv::Scalar(240, 240, 240)), nullptr);
    ImageTracker tracker({dir / "cache", 2, false});
    std::string error;
    // One bad target makes the call return false, yet the good ones are still added. The messages
    // share one string, which is why each is searched for below instead of compared whole.
    EXPECT_FALSE(tracker.addTargets({heart(),
                                     {"Missing", dir / "missing.png", 0.1, 0.1},
                                     {"Text", dir / "not_an_image.png", 0.1, 0.1},
                                     {"Plain", dir / "plain.png", 0.1, 0.1},
                                     {"NoSize", heart().image, 0, 0.1}},
                                    &error));
    EXPECT_NE(error.find("target 'Missing': cannot read the image"), std::string::npos) << error;
    EXPECT_NE(error.find("target 'Text': the image"), std::string::npos) << error;
    EXPECT_NE(error.find("target 'Plain': the image " + (dir / "plain.png").string() + " has too few features"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("target 'NoSize': its printed size must be positive"), std::string::npos) << error;
    EXPECT_EQ(tracker.targetNames(), std::vector<std::string>{"AnatomyHeartPanel"});

    EXPECT_FALSE(tracker.addTargets({heart()}, &error));
    EXPECT_NE(error.find("already loaded"), std::string::npos);
    // Removing a target frees its name, so the same spec that was just refused is accepted again.
    tracker.removeTarget("AnatomyHeartPanel");
    EXPECT_TRUE(tracker.targetNames().empty());
    EXPECT_TRUE(tracker.addTargets({heart()}, &error)) << error;
}


// Targets of one call are compiled side by side: they still come out in the order given, a
// name given twice keeps its first target that compiles, and two targets of one image leave one
// sound cache file and no temporary one.
TEST(ImageTrackerTargets, TargetsOfOneCallKeepTheirOrderAndShareTheCacheOfOneImage) {
    zk::test::TempDir dir;
    const fs::path galaxy = zk::test::sourceDir() / "data/datasets/galaxy_solar_system.png";
    ASSERT_TRUE(fs::exists(galaxy));
    ImageTracker tracker({dir / "cache", 4, false});
    std::string error;
    EXPECT_FALSE(tracker.addTargets({{"Sun", galaxy, 0.2, 0.15},
                                     heart(),
                                     {"HeartAgain", heart().image, 0.18, 0.135},
                                     {"Sun", heart().image, 0.1, 0.1}},
                                    &error));
    // Comparing the whole string shows that the second "Sun" was the only failure. Its image
    // compiles, so the name alone is the reason.
    EXPECT_EQ(error, "target 'Sun': a target of this name is already loaded");
    EXPECT_EQ(tracker.targetNames(), (std::vector<std::string>{"Sun", "AnatomyHeartPanel", "HeartAgain"}));

    // A name whose first target does not compile is taken by the next one of that name.
    zk::test::writeFile(dir / "not_an_image.png", "this is text");
    ImageTracker second({dir / "cache", 4, false});
    // The result is false because the first "Panel" failed, even though the second one was loaded
    // under that name.
    EXPECT_FALSE(second.addTargets({{"Panel", dir / "not_an_image.png", 0.1, 0.1}, {"Panel", heart().image, 0.18, 0.135}},
                                   &error));
    EXPECT_NE(error.find("target 'Panel': the image"), std::string::npos) << error;
    EXPECT_EQ(error.find("already loaded"), std::string::npos) << error;
    EXPECT_EQ(second.targetNames(), std::vector<std::string>{"Panel"});
    const std::string heartDigest = *sha256OfFile(heart().image), galaxyDigest = *sha256OfFile(galaxy);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "cache")) files.push_back(entry.path());
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::sort(files.begin(), files.end());
    std::vector<fs::path> expected = {cacheFileFor(dir / "cache", heartDigest), cacheFileFor(dir / "cache", galaxyDigest)};
    std::sort(expected.begin(), expected.end());
    // A temporary file left behind would appear as an extra path and break the equality. The
    // folder has served both trackers by now.
    EXPECT_EQ(files, expected);
    // The image is read only for its size, which readCachedFeatures needs to judge the stored
    // points.
    const cv::Mat heartImage = readImageFile(heart().image, ImageColour::Grey, nullptr);
    EXPECT_TRUE(readCachedFeatures(cacheFileFor(dir / "cache", heartDigest), heartDigest, heartImage.size()));
}

}  // namespace
}  // namespace zk::vision::test
