// Lesson videos drawn and encoded while packing (videos.json).

#include <gtest/gtest.h>

#include <cmath>

#include "content/pack/generated_video.h"
#include "content/pack/packer.h"
#include "platform/video/media_decoder.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// The product name is fixed, and packing requires it to equal the folder's name, so dir has to end
// in zv_videos.
void writeVideoProduct(const fs::path& dir, const std::string& recipes) {
    writeFile(dir / "product.json", R"({"name": "zv_videos", "version": "1"})");
    writeFile(dir / "objects" / "zv_videos.json", R"({"object": {"name": "zv_videos"}})");
    writeFile(dir / "videos.json", recipes);
}

// Average difference per colour byte, from 0 for equal pictures to 255. For {10, 20} and {12, 17}
// it is (2 + 3) / 2 = 2.5. Both buffers must have the same size, as the loop follows the first,
// and an empty one would give 0 / 0, which is not a number.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

// Packs a two-second clip, decodes it again and compares the frames with fresh drawings. This
// checks the drawing times, the encoding and the loop together, without storing a reference video.
TEST(PackVideos, TheRecipeBecomesAnH264ClipThatLoopsWithoutASeam) {
    TempDir dir;
    writeVideoProduct(dir / "zv_videos", R"({"videos": [{"file": "breath.mp4", "picture": "breathing_lungs",
        "width": 192, "height": 108, "fps": 10, "seconds": 2}]})");
    auto result = pack::packProduct(dir / "zv_videos", dir / "out", nullptr);
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path clip = pack::videoFolder(dir / "out") / "breath.mp4";
    ASSERT_EQ(result.videos, std::vector<fs::path>{clip});

    std::string error;
    auto decoder = media::MediaDecoder::open(clip.string(), media::PixelFormat::RGB8, &error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->width(), 192);
    EXPECT_EQ(decoder->height(), 108);
    EXPECT_NEAR(decoder->frameRate(), 10, 1e-6);
    std::vector<std::vector<std::uint8_t>> frames;
    media::VideoFrame frame;
    while (decoder->next(frame)) frames.push_back(frame.pixels);
    // Two seconds at 10 frames per second give 20 frames. It is an ASSERT because the checks below
    // index up to frame 19.
    ASSERT_EQ(frames.size(), 20u);
    // Each frame is the drawing of its time, up to the encoder's loss.
    std::vector<std::uint8_t> drawn;
    // Frame f shows the time f / 10 seconds, so frame 7 is compared with the drawing for 0.7. The
    // picks cover the start, a point on the way, the middle of the clip and the end.
    for (int f : {0, 7, 10, 19}) {
        ASSERT_TRUE(pack::drawPicture("breathing_lungs", 192, 108, f / 10.0, 2.0, drawn));
        // Encoding loses detail, so equality cannot be asked for. An average of 4 steps out of 255
        // leaves room for that loss.
        EXPECT_LT(meanDifference(frames[f], drawn), 4.0) << "frame " << f;
    }
    // Half a breath apart the picture differs; the last frame leads back into the first.
    EXPECT_GT(meanDifference(frames[0], frames[10]), 3 * meanDifference(frames[0], frames[19]));

    // The same recipe gives the same bytes.
    auto again = pack::packProduct(dir / "zv_videos", dir / "again", nullptr);
    ASSERT_TRUE(again.ok) << again.error;
    // A second run into another folder must match byte for byte, so nothing that varies between
    // runs may end up in the file.
    EXPECT_EQ(readFile(clip), readFile(pack::videoFolder(dir / "again") / "breath.mp4"));
}

// As each recipe is otherwise valid, the message can only come from the one fault named by its
// label.
TEST(PackVideos, BadRecipesAreRefusedNamingTheItem) {
    struct Case {
        const char* label;
        std::string recipes;
        const char* message;
    };
    // Acceptable settings shared by the cases whose fault lies elsewhere. Cases about the picture,
    // the size or the length spell out their own, for example a width of 65 in place of 64.
    const std::string rest = R"("picture": "breathing_lungs", "width": 64, "height": 36, "fps": 5, "seconds": 1)";
    const std::vector<Case> cases = {
        {"not JSON", "{", "not a JSON object"},
        {"unknown key", R"({"clips": []})", "clips: unknown key"},
        {"path climbs out", R"({"videos": [{"file": "../x.mp4", )" + rest + "}]}", "videos[0]: \"file\" must be a plain file name"},
        {"not an mp4", R"({"videos": [{"file": "x.webm", )" + rest + "}]}", "ending in .mp4"},
        {"made twice", R"({"videos": [{"file": "x.mp4", )" + rest + R"(}, {"file": "x.mp4", )" + rest + "}]}",
         "videos[1]: \"x.mp4\" is made twice"},
        {"unknown picture", R"({"videos": [{"file": "x.mp4", "picture": "sunset", "width": 64, "height": 36, "fps": 5, "seconds": 1}]})",
         "no picture named \"sunset\""},
        {"odd size", R"({"videos": [{"file": "x.mp4", "picture": "breathing_lungs", "width": 65, "height": 36, "fps": 5, "seconds": 1}]})",
         "must be even"},
        {"no time", R"({"videos": [{"file": "x.mp4", "picture": "breathing_lungs", "width": 64, "height": 36, "fps": 5, "seconds": 0}]})",
         "\"seconds\" must be"},
        {"clashes with a source file", R"({"videos": [{"file": "intro.mp4", )" + rest + "}]}", "which is also the file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeVideoProduct(dir / "zv_videos", c.recipes);
        // Source videos live in the product's videos folder, and a generated clip may not take the
        // name of one of them.
        if (std::string(c.label) == "clashes with a source file") writeFile(dir / "zv_videos" / "videos" / "intro.mp4", "x");
        std::string error;
        auto result = pack::packProduct(dir / "zv_videos", dir / "out", &error);
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
        // Besides the item, the error has to name the recipe file, so that whoever edits the
        // product knows where to look.
        EXPECT_NE(error.find("videos.json"), std::string::npos) << c.label << ": " << error;
    }
}

}  // namespace
}  // namespace zk::test
