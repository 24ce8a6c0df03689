/*
 * Packs small products whose sounds.json describes speech and tones, then opens the resulting
 * bundles and checks the WAV bytes made from the recipes. The helpers write a product folder, read
 * little-endian header fields and limit PATH for a while. Tests that need real sound skip
 * themselves when the command-line tools are not installed, while recipes refused before any tool
 * runs are tested everywhere. Failed runs must name the cause and leave an already packed bundle
 * as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "content/pack/generated_audio.h"
#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// The folder's own name becomes both the product name and the root object's name, so the rest of
// the product is valid and a failure comes from the recipes. With empty recipes no sounds.json is
// written. It can be called again on the same folder to replace the recipes.
void writeSoundProduct(const fs::path& dir, const std::string& recipes) {
    writeFile(dir / "product.json", "{\"name\": \"" + dir.filename().string() + "\", \"version\": \"1\"}");
    writeFile(dir / "objects" / "root.json", "{\"object\": {\"name\": \"" + dir.filename().string() + "\"}}");
    writeFile(dir / "assets" / "readme.txt", "hello\n");
    if (!recipes.empty()) writeFile(dir / "sounds.json", recipes);
}

// The spoken text holds something shaped like an option and something shaped like a shell command;
// both must be spoken, not acted on. The notes add up to 0.1 + 0.05 + 0.1 = 0.25 seconds, which
// the length checks rely on.
const char* kRecipes = R"({
  "voice": "en-us", "speed": 170, "rate": 16000,
  "speech": [{"file": "narration/hello.wav", "text": "Hello. --help; $(touch /tmp/never) is only text."}],
  "tones": [{"file": "sounds/ding.wav", "gain": -6, "notes": [
     {"wave": "sine", "frequency": 880, "seconds": 0.1},
     {"wave": "silence", "seconds": 0.05},
     {"wave": "square", "frequency": 440, "seconds": 0.1}]}]
})";

bool toolsPresent() { return !pack::findTool("espeak-ng").empty() && !pack::findTool("sox").empty(); }

// Reads n bytes as a little-endian number, starting from the last one. Bytes 80 3e give 0x3e, then
// 0x3e80, which is 16000. The unsigned cast keeps a byte above 0x7f from spreading its sign. The
// caller makes sure that at + n lies within the string.
uint32_t le(const std::string& s, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// A canonical 16-bit mono PCM WAV at `rate` with `minSeconds` of sound or more.
void expectMonoWav(const std::string& bytes, uint32_t rate, double minSeconds) {
    // Guards the fixed offsets read below. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 20, 2), 1u);  // PCM
    EXPECT_EQ(le(bytes, 22, 2), 1u);  // mono
    EXPECT_EQ(le(bytes, 24, 4), rate);
    EXPECT_EQ(le(bytes, 34, 2), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    uint32_t data = le(bytes, 40, 4);
    // The header and the samples account for the whole file, so no further chunk follows the data.
    EXPECT_EQ(data + 44u, bytes.size());
    // A mono 16-bit sample takes two bytes, so 8000 data bytes at 16000 Hz are 8000 / 2 / 16000 =
    // 0.25 seconds.
    EXPECT_GE(data / 2.0 / rate, minSeconds);
    // Not silence throughout.
    bool loud = false;
    // Steps one sample at a time and stops at the first one beyond 1000 in either direction. The
    // cast to int16_t restores the sign that le() drops.
    for (std::size_t i = 44; i + 1 < bytes.size() && !loud; i += 2) loud = std::abs(static_cast<int16_t>(le(bytes, i, 2))) > 1000;
    EXPECT_TRUE(loud);
}

// Runs a block with PATH pointing at one folder only.
class PathOverride {
public:
    // The old value is copied into a string before setenv, since the pointer from getenv may no
    // longer be valid afterwards. PATH belongs to the whole process, so an instance should live
    // only as long as the call it is meant for.
    explicit PathOverride(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) saved_ = p;
        ::setenv("PATH", dir.c_str(), 1);
    }
    // Restoring in the destructor also covers a test that leaves the block early through a failed
    // ASSERT.
    ~PathOverride() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Packs the same recipe into two output folders and a changed one into a third, so the runs share
// no output that could hide a difference.
TEST(PackSounds, SpeechAndTonesBecomeWavAssetsWithTheSameBytesEveryTime) {
    if (!toolsPresent()) GTEST_SKIP() << "espeak-ng and sox are not installed (tools/setup.sh)";
    TempDir dir;
    fs::path product = dir / "products" / "zv_sounds";
    writeSoundProduct(product, kRecipes);
    std::string error;
    auto first = pack::packProduct(product, dir / "a", &error);
    ASSERT_TRUE(first.ok) << error;
    auto bundle = ContentBundle::openSync(first.bundlePath);
    ASSERT_TRUE(bundle);
    auto speech = bundle->readEntry("assets/narration/hello.wav");
    auto ding = bundle->readEntry("assets/sounds/ding.wav");
    ASSERT_TRUE(speech && ding);
    expectMonoWav(*speech, 16000, 1.0);
    expectMonoWav(*ding, 16000, 0.24);
    // Together with the lower limit above, this holds the clip between 0.24 and 0.26 seconds. The
    // limit is 44 + 8320 = 8364 bytes, while 0.25 seconds takes 44 + 8000 = 8044.
    EXPECT_LT(ding->size(), 44u + 2u * 16000u * 26u / 100u);
    EXPECT_TRUE(bundle->contains("assets/readme.txt"));
    // This file would appear if the spoken text had been run by a shell.
    EXPECT_FALSE(fs::exists("/tmp/never"));
    // The recipe file itself is not content, and the work folder is gone.
    EXPECT_FALSE(bundle->contains("sounds.json"));
    // An entry other than the bundle, such as a leftover work folder, fails the comparison.
    for (const auto& e : fs::directory_iterator(pack::bundleFolder(dir / "a"))) EXPECT_EQ(e.path(), first.bundlePath);

    auto second = pack::packProduct(product, dir / "b", &error);
    ASSERT_TRUE(second.ok) << error;
    EXPECT_EQ(readFile(first.bundlePath), readFile(second.bundlePath));

    // Another text is another sound, and another content hash.
    std::string changed = kRecipes;
    changed.replace(changed.find("Hello."), 6, "Howdy.");
    writeFile(product / "sounds.json", changed);
    auto third = pack::packProduct(product, dir / "c", &error);
    ASSERT_TRUE(third.ok) << error;
    EXPECT_NE(third.manifest.hash, first.manifest.hash);
}

// Festival is reached through its text2wave program, so that is the name to look for.
bool festivalPresent() { return !pack::findTool("text2wave").empty() && !pack::findTool("sox").empty(); }

// The brackets in the text look like a Festival command; they must be read out as words. The
// length limit of 1.5 seconds checks that real speech came out.
TEST(PackSounds, FestivalSpeaksWithItsVoiceTheSameBytesEveryTime) {
    if (!festivalPresent()) GTEST_SKIP() << "festival and sox are not installed (tools/setup.sh)";
    TempDir dir;
    fs::path product = dir / "products" / "zv_sounds";
    writeSoundProduct(product, R"({"synthesiser": "festival", "rate": 16000,
        "speech": [{"file": "narration/hello.wav", "text": "The heart pumps blood. (voice_kal_diphone) is only text."}]})");
    std::string error;
    auto first = pack::packProduct(product, dir / "a", &error);
    ASSERT_TRUE(first.ok) << error;
    auto speech = ContentBundle::openSync(first.bundlePath)->readEntry("assets/narration/hello.wav");
    ASSERT_TRUE(speech);
    expectMonoWav(*speech, 16000, 1.5);
    auto second = pack::packProduct(product, dir / "b", &error);
    ASSERT_TRUE(second.ok) << error;
    EXPECT_EQ(readFile(first.bundlePath), readFile(second.bundlePath));

    // A voice festival does not know fails the product, naming the tool, although
    // text2wave itself exits 0 after its error.
    writeSoundProduct(product, R"({"synthesiser": "festival", "voice": "xx_nowhere", "speech": [{"file": "x.wav", "text": "a"}]})");
    auto bad = pack::packProduct(product, dir / "c", &error);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(error.find("text2wave failed (it wrote no sound)"), std::string::npos) << error;
}

// The three runs share one output folder, so a failed run that wrote too early would damage the
// bundle from the first. Its bytes are compared after each failure.
TEST(PackSounds, AMissingToolIsNamedAndKeepsTheBundleAlreadyPacked) {
    if (!toolsPresent()) GTEST_SKIP() << "espeak-ng and sox are not installed (tools/setup.sh)";
    TempDir dir;
    fs::path product = dir / "products" / "zv_sounds";
    writeSoundProduct(product, kRecipes);
    auto packed = pack::packProduct(product, dir / "out");
    ASSERT_TRUE(packed.ok);
    std::string before = readFile(packed.bundlePath);

    // sox alone on PATH: the speech needs espeak-ng.
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // findTool has to run here, while the real PATH is still in force, because the link needs the
    // tool's true location.
    fs::create_symlink(pack::findTool("sox"), bin / "sox");
    std::string error;
    {
        // The inner block ends the override right after packing, so the checks that follow run
        // with the normal PATH.
        PathOverride path(bin);
        auto result = pack::packProduct(product, dir / "out", &error);
        EXPECT_FALSE(result.ok);
    }
    EXPECT_NE(error.find("espeak-ng is not installed"), std::string::npos) << error;
    EXPECT_NE(error.find("sounds.json"), std::string::npos) << error;
    EXPECT_EQ(readFile(packed.bundlePath), before);

    // Nothing on PATH: sox is named.
    {
        // This folder is never created, so no tool can be found. The speech lacks espeak-ng as
        // well, but the error has to name sox.
        PathOverride path(dir / "empty");
        auto result = pack::packProduct(product, dir / "out", &error);
        EXPECT_FALSE(result.ok);
    }
    EXPECT_NE(error.find("sox is not installed"), std::string::npos) << error;
    EXPECT_EQ(readFile(packed.bundlePath), before);
}

// Each recipe has one fault, and the error must point to it, by list and index where an item is at
// fault, as in "speech[1]" for the second entry of that list.
TEST(PackSounds, BadRecipesAreRefusedNamingTheItem) {
    struct Case {
        const char* label;
        std::string recipes;
        const char* message;
    };
    const std::string tone = R"("notes": [{"wave": "sine", "frequency": 440, "seconds": 0.1}])";
    const std::vector<Case> cases = {
        {"not JSON", "{", "not valid JSON"},
        {"unknown key", R"({"speach": []})", "unknown key \"speach\""},
        {"path climbs out", R"({"speech": [{"file": "../x.wav", "text": "a"}]})", "speech[0]: \"file\" is not a usable path"},
        {"not a wav", R"({"speech": [{"file": "x.mp3", "text": "a"}]})", "must end in .wav"},
        {"made twice", R"({"speech": [{"file": "x.wav", "text": "a"}, {"file": "x.wav", "text": "b"}]})", "speech[1]: \"x.wav\" is made twice"},
        {"clashes with a source file", R"({"tones": [{"file": "readme.wav", )" + tone + "}]}", "which is also the file"},
        {"empty text", R"({"speech": [{"file": "x.wav", "text": ""}]})", "non-empty \"text\""},
        {"voice as an option", R"({"voice": "--stdout", "speech": [{"file": "x.wav", "text": "a"}]})", "\"voice\" must be a voice name"},
        {"unknown wave", R"({"tones": [{"file": "t.wav", "notes": [{"wave": "noise", "seconds": 0.1}]}]})", "tones[0].notes[0]: \"wave\""},
        {"frequency out of range", R"({"tones": [{"file": "t.wav", "notes": [{"wave": "sine", "frequency": 5, "seconds": 0.1}]}]})",
         "\"frequency\" must be between"},
        {"no notes", R"({"tones": [{"file": "t.wav", "notes": []}]})", "needs a \"notes\" list"},
        {"unknown voice", R"({"voice": "xx-nowhere", "speech": [{"file": "x.wav", "text": "a"}]})", "espeak-ng failed"},
        {"unknown synthesiser", R"({"synthesiser": "say", "speech": [{"file": "x.wav", "text": "a"}]})", "\"synthesiser\" must be"},
    };
    for (const auto& c : cases) {
        // Only this case gets as far as running espeak-ng. The others are refused from the recipe
        // alone and need no tool.
        if (std::strcmp(c.label, "unknown voice") == 0 && !toolsPresent()) continue;
        TempDir dir;
        fs::path product = dir / "products" / "zv_sounds";
        writeSoundProduct(product, c.recipes);
        // The recipe makes a readme.wav of its own, so the clash exists only once the product
        // holds a source asset of that name.
        if (std::string(c.label) == "clashes with a source file") writeFile(product / "assets" / "readme.wav", "x");
        std::string error;
        auto result = pack::packProduct(product, dir / "out", &error);
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
        EXPECT_NE(error.find("sounds.json"), std::string::npos) << c.label << ": " << error;
        // A refused product must publish nothing, not even a bundle without its sounds.
        EXPECT_FALSE(fs::exists(pack::bundleFolder(dir / "out") / "zv_sounds")) << c.label;
    }
}

}  // namespace
}  // namespace zk::test
