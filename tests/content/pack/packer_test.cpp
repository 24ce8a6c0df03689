/*
 * Writes complete little products to a temporary folder, packs them and checks the published
 * layout, the manifest and the bundle's contents. writeProduct supplies the valid starting point,
 * and the tests then alter one thing to see either a different hash or a refusal. Equal sources
 * must give equal bytes, whatever their file times. A refused product must leave the bundle
 * published before it untouched and no stray files beside it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "content/pack/packer.h"
#include "platform/bundle.h"
#include "platform/bundle/sha256.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// A 1x1 RGBA PNG and a 16-bit mono WAV of four samples, as image and audio tools read them.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae" "B`\x82",
    70);

// Builds the file by hand so that its bytes are fully known. The four samples are 0, 1000, -1000
// (0xfc18) and 0, which take 8 bytes; the RIFF size is therefore 36 + 8 = 44 and the whole file 52
// bytes. The byte rate is 44100 * 2 = 88200.
std::string wav() {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    std::string samples = le(0, 2) + le(1000, 2) + le(0xfc18, 2) + le(0, 2);
    return "RIFF" + le(36 + static_cast<uint32_t>(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(static_cast<uint32_t>(samples.size()), 4) +
           samples;
}

// The key must equal the folder's name and also names the root object, since packing demands both.
// Beyond that minimum it adds a second template, a scene, an image, a sound and a video, so that
// each kind of content is present.
void writeProduct(const fs::path& dir, const std::string& key) {
    writeFile(dir / "product.json", "{\"name\": \"" + key + "\", \"version\": \"1\"}");
    writeFile(dir / "objects" / (key + ".json"), "{\"object\": {\"name\": \"" + key + "\"}}");
    writeFile(dir / "objects" / "label.json", "{\"name\": \"label\"}");
    writeFile(dir / "scenes" / "ocean.json", "{\"name\": \"ocean\", \"objects\": []}");
    writeFile(dir / "assets" / "images" / "panel.png", kPng);
    writeFile(dir / "assets" / "audio" / "hello.wav", wav());
    // A placeholder that keeps an empty folder in Git; it must not end up in the bundle.
    writeFile(dir / "assets" / ".gitkeep", "");
    writeFile(dir / "videos" / "intro.mp4", std::string(2000, 'v'));
}

// Checks one packed product from both sides: the files in the output folder, then what
// ContentBundle reads back from them.
TEST(Pack, WritesTheServerLayoutAndABundleThatOpens) {
    TempDir dir;
    writeProduct(dir / "products" / "zv_demo", "zv_demo");
    std::string error;
    auto result = pack::packProduct(dir / "products" / "zv_demo", dir / "out", &error);
    ASSERT_TRUE(result.ok) << error;
    EXPECT_EQ(result.bundlePath, dir / "out" / "Zarvik" / "version1" / "Android" / "zv_demo");
    // The video is published as a plain file beside the platform folder, with its bytes unchanged.
    EXPECT_EQ(readFile(dir / "out" / "Zarvik" / "version1" / "video" / "intro.mp4"), std::string(2000, 'v'));
    // Nothing but the bundle and the video: no staging file left behind.
    EXPECT_EQ(fs::directory_iterator(dir / "out" / "Zarvik" / "version1" / "Android")->path(), result.bundlePath);

    auto bundle = ContentBundle::openSync(result.bundlePath);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->manifest().name, "zv_demo");
    EXPECT_EQ(bundle->manifest().version, "1");
    EXPECT_EQ(bundle->manifest().hash, result.manifest.hash);
    EXPECT_EQ(bundle->scenePaths(), std::vector<std::string>{"scenes/ocean.json"});
    // The names are expected in alphabetical order, although writeProduct writes the root template
    // first.
    EXPECT_EQ(bundle->templateNames(), (std::vector<std::string>{"label", "zv_demo"}));
    EXPECT_EQ(bundle->readEntry("assets/images/panel.png"), kPng);
    EXPECT_EQ(bundle->readEntry("assets/audio/hello.wav"), wav());
    EXPECT_FALSE(bundle->contains("assets/.gitkeep"));

    // A second reader, independent of the project's own, tests the archive when unzip is
    // installed; without it the check is skipped. The quotes keep a path with spaces in one piece.
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        std::string command = "unzip -tqq '" + result.bundlePath.string() + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "unzip does not accept the bundle";
    }
}

// Only assets from kBlockedAssetFrom bytes upward carry block digests, so the small files from
// writeProduct must have none.
TEST(Pack, ALargeAssetGetsTheDigestOfEachBlockAndSmallOnesNone) {
    TempDir dir;
    const fs::path product = dir / "products" / "zv_demo";
    writeProduct(product, "zv_demo");
    // The smallest asset with blocks, and one byte more: a last block of one byte.
    std::string atlas(kBlockedAssetFrom + 1, 'a');
    // Marks the first byte of the second block. If blocks were cut one byte early or late, or
    // listed out of order, the digests of blocks 0 and 1 would not match.
    atlas[kAssetBlockBytes] = 'b';
    writeFile(product / "assets" / "images" / "atlas.png", atlas);
    std::string error;
    auto result = pack::packProduct(product, dir / "out", &error);
    ASSERT_TRUE(result.ok) << error;
    for (const auto& asset : result.manifest.assets) {
        SCOPED_TRACE(asset.path);
        if (asset.path != "assets/images/atlas.png") {
            EXPECT_TRUE(asset.blocks.empty());
            continue;
        }
        // The number of whole blocks. The checks below need kBlockedAssetFrom to be a multiple of
        // the block size and at least two blocks long, so that block 1 is whole and the extra byte
        // stands alone in the last one.
        const std::size_t full = kBlockedAssetFrom / kAssetBlockBytes;
        // An ASSERT, because the lines below index up to the last block.
        ASSERT_EQ(asset.blocks.size(), full + 1);
        EXPECT_EQ(asset.blocks[0], bundle::sha256Hex(std::string(kAssetBlockBytes, 'a')));
        EXPECT_EQ(asset.blocks[1], bundle::sha256Hex("b" + std::string(kAssetBlockBytes - 1, 'a')));
        for (std::size_t i = 2; i < full; ++i) EXPECT_EQ(asset.blocks[i], asset.blocks[0]) << i;
        EXPECT_EQ(asset.blocks[full], bundle::sha256Hex("a"));
        // The digest of the whole file is kept alongside those of its blocks.
        EXPECT_EQ(asset.sha256, bundle::sha256Hex(atlas));
    }
    auto bundle = ContentBundle::openSync(result.bundlePath);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->readEntry("assets/images/atlas.png"), atlas);
}

// Packs the same folder twice with different file times, then once more with changed content, to
// show that the hash follows the bytes and nothing else.
TEST(Pack, SameSourcesGiveTheSameBytes) {
    TempDir dir;
    fs::path product = dir / "products" / "zv_demo";
    writeProduct(product, "zv_demo");
    auto first = pack::packProduct(product, dir / "a");
    ASSERT_TRUE(first.ok);
    // New modification times and a fresh copy of the sources must not matter.
    for (const auto& e : fs::recursive_directory_iterator(product))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(100));
    auto second = pack::packProduct(product, dir / "b");
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(readFile(first.bundlePath), readFile(second.bundlePath));
    EXPECT_EQ(first.manifest.hash, second.manifest.hash);

    // Appends two zero bytes and leaves the WAV header as it was. Even a change that small must
    // give another hash and another bundle.
    writeFile(product / "assets" / "audio" / "hello.wav", wav() + std::string(2, '\0'));
    auto changed = pack::packProduct(product, dir / "c");
    ASSERT_TRUE(changed.ok);
    EXPECT_NE(changed.manifest.hash, first.manifest.hash);
    EXPECT_NE(readFile(changed.bundlePath), readFile(first.bundlePath));
}

// The example of docs/bundle-format.md: the content hash is part of the format and must not drift.
TEST(Pack, ContentHashOfTheDocumentedExample) {
    TempDir dir;
    fs::path product = dir / "zv_demo";
    // The exact bytes matter here, down to the line breaks at the end of the other three files:
    // one character more or less would change the expected hash.
    writeFile(product / "product.json", R"({"name": "zv_demo", "version": "1"})");
    writeFile(product / "objects" / "zv_demo.json", "{\"object\": {\"name\": \"zv_demo\"}}\n");
    writeFile(product / "scenes" / "main.json", "{\"name\": \"main\", \"objects\": []}\n");
    writeFile(product / "assets" / "readme.txt", "hello\n");
    auto result = pack::packProduct(product, dir / "out");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.manifest.hash, "3b08306698647131cc996f07f09947d4");
    ASSERT_EQ(result.manifest.assets.size(), 3u);
    // The first entry is readme.txt, although it was written last. The value is the SHA-256 of
    // "hello" followed by a line break.
    EXPECT_EQ(result.manifest.assets[0].sha256, "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
}

// The products are created in reverse, so finding zv_a first shows that the result is sorted by
// name and does not follow the order of creation.
TEST(Pack, PackAllPacksEveryProductInOrder) {
    TempDir dir;
    writeProduct(dir / "products" / "zv_b", "zv_b");
    writeProduct(dir / "products" / "zv_a", "zv_a");
    auto summary = pack::packAll(dir / "products", dir / "out");
    ASSERT_TRUE(summary.ok());
    ASSERT_EQ(summary.products.size(), 2u);
    EXPECT_EQ(summary.products[0].key, "zv_a");
    EXPECT_TRUE(fs::is_regular_file(pack::bundleFolder(dir / "out") / "zv_b"));

    LogCapture log;
    // A source folder that does not exist must count as a failure and not as an empty list packed
    // with success.
    EXPECT_FALSE(pack::packAll(dir / "nowhere", dir / "out").ok());
    EXPECT_TRUE(log.contains("Cannot pack " + (dir / "nowhere").string()));
}

// One way to make a product unacceptable, and the words the error must contain.
struct BadProduct {
    std::string label;
    std::string key;
    // Receives the product folder after it has been written in full, and damages it in place.
    std::function<void(const fs::path&)> spoil;
    std::string reason;
};

// Publishes a good bundle first where the key allows it, spoils the sources, and packs again into
// the same output folder. Damage to the earlier bundle would then be visible.
TEST(Pack, RefusesBadSourcesAndKeepsThePublishedBundle) {
    const std::vector<BadProduct> cases = {
        {"key with a backslash", "zv\\demo", [](const fs::path&) {}, "product key is not a plain file name"},
        {"key with a colon", "zv:demo", [](const fs::path&) {}, "product key is not a plain file name"},
        {"name differs from the folder", "zv_demo",
         [](const fs::path& p) { writeFile(p / "product.json", R"({"name": "other", "version": "1"})"); },
         "\"name\" must be the folder's name"},
        {"no version", "zv_demo", [](const fs::path& p) { writeFile(p / "product.json", R"({"name": "zv_demo"})"); },
         "needs a \"version\" string"},
        {"no root template", "zv_demo", [](const fs::path& p) { fs::remove(p / "objects" / "zv_demo.json"); },
         "no object template whose root object is named \"zv_demo\""},
        {"template not JSON", "zv_demo", [](const fs::path& p) { writeFile(p / "objects" / "label.json", "{"); },
         "label.json: not valid JSON"},
        {"scene not JSON", "zv_demo", [](const fs::path& p) { writeFile(p / "scenes" / "ocean.json", "[1,"); },
         "ocean.json: not valid JSON"},
        {"asset name with a backslash", "zv_demo", [](const fs::path& p) { writeFile(p / "assets" / "a\\b.png", kPng); },
         "unusable name (backslash in name)"},
        {"folder among videos", "zv_demo", [](const fs::path& p) { fs::create_directories(p / "videos" / "sub"); },
         "videos/ holds files only"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path product = dir / "products" / c.key;
        writeProduct(product, c.key);
        fs::path published = pack::bundleFolder(dir / "out") / c.key;
        std::string before;
        // The other keys are themselves the fault, so no good bundle can exist for them. Their
        // before stays empty, and the checks below use that to tell the two groups apart.
        if (c.key == "zv_demo") {
            ASSERT_TRUE(pack::packProduct(product, dir / "out").ok) << c.label;
            before = readFile(published);
        }
        c.spoil(product);
        // Started only after the successful pack, so the captured messages belong to the refused
        // run.
        LogCapture log;
        std::string error;
        auto result = pack::packProduct(product, dir / "out", &error);
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
        EXPECT_TRUE(log.contains("Cannot pack " + product.string())) << c.label;
        if (!before.empty()) {
            EXPECT_EQ(readFile(published), before) << c.label;
        }
        std::size_t files = 0;
        // The folder may never have been created for a refused key, and directory_iterator throws
        // on a path that does not exist.
        if (fs::exists(pack::bundleFolder(dir / "out")))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(pack::bundleFolder(dir / "out"))) ++files;
        // One file means just the earlier bundle, none means nothing was ever published. A staging
        // file left by the failed run would raise the count.
        EXPECT_EQ(files, before.empty() ? 0u : 1u) << c.label;
    }
}

}  // namespace
}  // namespace zk::test
