/*
 * Exercises opening, reading and caching content bundles with real archives in temporary
 * directories. Sound bundles have to read back byte for byte, while a table of broken ones pairs a
 * function that makes the file with the text the log must contain. That table drives two
 * parameterised tests by index: one opens the file directly and through a background request, the
 * other first feeds it through the check made during a download. Further tests poll a running
 * request, drop one early, and try the cache with bad names, bad hashes and a symlink.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "bundle_fixture.h"
#include "platform/bundle.h"
#include "platform/bundle/arrival_check.h"
#include "platform/bundle/verified_record.h"
#include "platform/bundle/sha256.h"
#include "test_support.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(ContentBundle, OpensAVerifiedBundleAndReadsItsEntries) {
    TempDir dir;
    BundleSpec spec = BundleSpec::demo();
    writeBundle(dir / "zv_demo", spec);

    auto bundle = ContentBundle::openSync(dir / "zv_demo");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->manifest().name, "zv_demo");
    EXPECT_EQ(bundle->manifest().hash, spec.manifest().hash);
    EXPECT_EQ(bundle->scenePaths(), std::vector<std::string>{"scenes/main.json"});
    EXPECT_EQ(bundle->templateNames(), std::vector<std::string>{"zv_demo"});
    EXPECT_EQ(bundle->templatePath("zv_demo"), "objects/zv_demo.json");
    EXPECT_TRUE(bundle->contains("assets/pattern.bin"));
    // The manifest is an entry of the zip but not one of its own assets, and the bundle does not
    // offer it as content.
    EXPECT_FALSE(bundle->contains("manifest.json"));
    for (const auto& e : spec.entries) EXPECT_EQ(bundle->readEntry(e.name), e.data) << e.name;

    LogCapture log;
    EXPECT_EQ(bundle->readEntry("assets/none.bin"), std::nullopt);
    EXPECT_TRUE(log.contains("\"assets/none.bin\""));
    // Unloading ends reading only: entries come back as nullopt with a log line, while the
    // manifest stays available.
    bundle->unload();
    EXPECT_TRUE(bundle->isUnloaded());
    EXPECT_EQ(bundle->readEntry("assets/readme.txt"), std::nullopt);
    EXPECT_TRUE(log.contains("unloaded"));
    EXPECT_EQ(bundle->manifest().name, "zv_demo");
}

TEST(ContentBundle, ReadEntryNoticesAFileChangedAfterOpening) {
    TempDir dir;
    BundleSpec spec = BundleSpec::demo();
    writeBundle(dir / "b", spec);
    auto bundle = ContentBundle::openSync(dir / "b");
    ASSERT_TRUE(bundle);
    // The stored asset is patched in place, same length, under the open archive.
    std::string bytes = readFile(dir / "b");
    // The asset is stored uncompressed, so its last four letters can be found literally in the raw
    // file.
    std::size_t at = bytes.find("tail");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "TAIL");
    writeFile(dir / "b", bytes);

    LogCapture log;
    EXPECT_EQ(bundle->readEntry("assets/pattern.bin"), std::nullopt);
    EXPECT_TRUE(log.contains("Cannot read \"assets/pattern.bin\" from bundle " + (dir / "b").string()));
}

TEST(BundleManifest, JsonRoundTrip) {
    BundleManifest m = BundleSpec::demo().manifest();
    std::string error;
    auto back = BundleManifest::fromJson(Json::parse(m.toJson().dump()), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->toJson(), m.toJson());
    ASSERT_EQ(back->assets.size(), 4u);
    // The fourth demo entry is 300000 pattern bytes plus the four of "tail".
    EXPECT_EQ(back->assets[3].size, 300004u);
}

// A hostile or broken bundle: how to make it, and what the log line must say.
struct HostileCase {
    // Also becomes the test name once other characters are turned into underscores, so labels must
    // still differ after that.
    std::string label;
    // Receives the path to write to. It may leave nothing there, as the missing file case does.
    std::function<void(const fs::path&)> make;
    // Looked for as a substring of the log, so it can leave out the path and any trailing detail.
    std::string reason;
};

// The manifest is computed from the returned spec, so the extra entry is listed with its true size
// and digest. With a bad name, the name is then the only thing left to refuse.
BundleSpec withEntry(const std::string& name, const std::string& data = "evil") {
    BundleSpec spec = BundleSpec::demo();
    spec.entries.push_back({name, data});
    return spec;
}

void writeWithManifest(const fs::path& path, const std::function<void(Json&)>& edit) {
    BundleSpec spec = BundleSpec::demo();
    Json m = spec.manifest().toJson();
    // The edit comes after the hash was computed and nothing recomputes it, so the hash stays as
    // it was unless the edit itself sets or erases it.
    edit(m);
    std::string text = m.dump();
    writeBundle(path, spec, &text);
}

// 16 << 20 is 16777216 bytes, the figure the first bomb case expects in its log line. A run of one
// value also deflates to very little.
std::string zeros() { return std::string(16 << 20, '\0'); }

// Nine and a half blocks that differ from block to block: ten blocks, the last one short.
std::string largeAsset() {
    std::string data(static_cast<std::size_t>(9.5 * kAssetBlockBytes), '\0');
    // Each byte depends only on its index, so separate calls return identical data. If the blocks
    // were all alike, a digest compared with the wrong block would go unnoticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    return data;
}

std::vector<std::string> blockDigests(const std::string& data) {
    std::vector<std::string> out;
    // substr stops at the end of the data, so the last digest may cover a shorter block. Empty
    // data gives no digests.
    for (std::size_t at = 0; at < data.size(); at += kAssetBlockBytes) out.push_back(bundle::sha256Hex(data.substr(at, kAssetBlockBytes)));
    return out;
}

// The demo bundle with a large asset whose block digests are those of `blockSource`.
void writeWithLargeAsset(const fs::path& path, const std::string& data, const std::string& blockSource, std::size_t keepBlocks = 99,
                         bool deflate = false) {
    BundleSpec spec = BundleSpec::demo();
    spec.entries.push_back({"assets/atlas.png", data, deflate});
    // Size and whole-file digest describe `data` itself; only the block digests below come from
    // `blockSource`. Passing two different strings therefore makes the blocks the only mismatch.
    BundleManifest m = spec.manifest();
    m.assets.back().blocks = blockDigests(blockSource);
    // Ten digests stay ten with the default of 99, while a keepBlocks of 9 drops the last one.
    if (m.assets.back().blocks.size() > keepBlocks) m.assets.back().blocks.resize(keepBlocks);
    // Computed again after the blocks were set, so that the bundle is not refused for a hash that
    // fails to match its assets.
    m.hash = BundleManifest::contentHash(m.assets);
    std::string text = m.toJson().dump();
    writeBundle(path, spec, &text);
}

TEST(ContentBundle, ALargeAssetIsVerifiedBlockByBlockAndReadsBackWhole) {
    // Stored entries are read by byte ranges, compressed ones from the start.
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        TempDir dir;
        const std::string data = largeAsset();
        writeWithLargeAsset(dir / "zv_demo", data, data, 99, deflate);
        auto bundle = ContentBundle::openSync(dir / "zv_demo");
        ASSERT_TRUE(bundle);
        const BundleAsset* asset = bundle->manifest().findAsset("assets/atlas.png");
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->blocks.size(), 10u);
        EXPECT_EQ(bundle->readEntry("assets/atlas.png"), data);

        std::string changed = data;
        // The last byte lies in block 9, the half-length one. The archive holds the intact data
        // and the digests come from the changed copy.
        changed.back() ^= 1;
        writeWithLargeAsset(dir / "changed", data, changed, 99, deflate);
        LogCapture log;
        EXPECT_FALSE(ContentBundle::openSync(dir / "changed"));
        EXPECT_TRUE(log.contains("block 9 does not match")) << "the last, short block is checked too";
    }
}

// Builds the table of broken bundles. Cases aimed at a later check keep the earlier ones
// satisfied, for example by recomputing the hash after changing a digest; otherwise the open would
// stop sooner and log another reason. An index into this list identifies a case in both
// parameterised tests.
std::vector<HostileCase> makeHostileCases() {
    return {
        {"not a zip", [](const fs::path& p) { writeFile(p, std::string(4096, 'x')); }, "not a readable zip archive"},
        {"empty file", [](const fs::path& p) { writeFile(p, ""); }, "empty file"},
        {"missing file", [](const fs::path&) {}, "no such file"},
        {"truncated",
         [](const fs::path& p) {
             writeBundle(p, BundleSpec::demo());
             std::string bytes = readFile(p);
             // The zip directory stands at the end of the file, so cutting off the second half
             // removes it.
             writeFile(p, bytes.substr(0, bytes.size() / 2));
         },
         "not a readable zip archive"},
        {"no manifest", [](const fs::path& p) { writeZip(p, BundleSpec::demo().entries); }, "no manifest.json"},
        {"manifest not JSON",
         [](const fs::path& p) {
             std::string text = "{\"name\": ";
             writeBundle(p, BundleSpec::demo(), &text);
         },
         "manifest.json is not valid JSON"},
        {"manifest without hash", [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m.erase("hash"); }); },
         "manifest needs a \"hash\" string"},
        {"manifest without assets", [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m.erase("assets"); }); },
         "manifest needs an \"assets\" list"},
        {"manifest size not a number",
         [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m["assets"][0]["size"] = "12"; }); },
         "\"size\" non-negative integer"},
        {"hash does not match the assets",
         [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m["hash"] = std::string(32, '0'); }); },
         "does not match its list of assets"},
        {"entry climbs out", [](const fs::path& p) { writeBundle(p, withEntry("../evil")); },
         "entry name \"../evil\" refused: '..'"},
        {"absolute entry", [](const fs::path& p) { writeBundle(p, withEntry("/abs")); },
         "entry name \"/abs\" refused: absolute path"},
        {"entry climbs out in the middle", [](const fs::path& p) { writeBundle(p, withEntry("a/../../b")); },
         "entry name \"a/../../b\" refused: '..'"},
        {"backslash entry", [](const fs::path& p) { writeBundle(p, withEntry("..\\evil")); },
         "entry name \"..\\evil\" refused: backslash"},
        {"drive letter entry", [](const fs::path& p) { writeBundle(p, withEntry("C:/evil")); },
         "entry name \"C:/evil\" refused: colon"},
        {"manifest asset climbs out",
         [](const fs::path& p) {
             writeWithManifest(p, [](Json& m) { m["assets"][0]["path"] = "../objects/zv_demo.json"; });
         },
         "manifest asset \"../objects/zv_demo.json\": '..'"},
        {"unlisted entry",
         [](const fs::path& p) {
             BundleSpec spec = withEntry("assets/extra.bin");
             // The manifest comes from the plain demo spec, so the archive holds one entry more
             // than it lists.
             std::string text = BundleSpec::demo().manifest().toJson().dump();
             writeBundle(p, spec, &text);
         },
         "entry \"assets/extra.bin\" is not listed in the manifest"},
        {"asset missing",
         [](const fs::path& p) {
             BundleSpec spec = BundleSpec::demo();
             // The text has to be made before pop_back, or the manifest would no longer name the
             // entry that is removed.
             std::string text = spec.manifest().toJson().dump();
             spec.entries.pop_back();
             writeBundle(p, spec, &text);
         },
         "asset \"assets/pattern.bin\" listed in the manifest is missing"},
        {"size mismatch", [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m["assets"][2]["size"] = 4999; }); },
         "entry \"assets/readme.txt\" is 5000 bytes in the archive, the manifest says 4999"},
        {"digest mismatch",
         [](const fs::path& p) {
             BundleSpec spec = BundleSpec::demo();
             BundleManifest m = spec.manifest();
             m.assets[2].sha256 = bundle::sha256Hex("something else");
             // Without this the changed digest could be caught as a hash mismatch before any entry
             // is read.
             m.hash = BundleManifest::contentHash(m.assets);
             std::string text = m.toJson().dump();
             writeBundle(p, spec, &text);
         },
         "entry \"assets/readme.txt\" does not match its SHA-256 digest"},
        {"stored bytes damaged",
         [](const fs::path& p) {
             writeBundle(p, BundleSpec::demo());
             // The CRC in the zip headers and the digest in the manifest both still describe the
             // old bytes.
             patchBytes(p, "tail", "TAIL");
         },
         "entry \"assets/pattern.bin\" is damaged"},
        {"template not JSON",
         [](const fs::path& p) {
             BundleSpec spec = BundleSpec::demo();
             // Changed before writeBundle computes the manifest, so size and digest are truthful
             // and only the JSON itself is at fault.
             spec.entries[0].data = "{\"object\": ";
             writeBundle(p, spec);
         },
         "template \"objects/zv_demo.json\" is not valid JSON"},
        {"template number out of range",
         [](const fs::path& p) {
             BundleSpec spec = BundleSpec::demo();
             // A double ends near 1.8e308, so 6e952 is well-formed JSON that the parser still
             // rejects as an overflow.
             spec.entries[0].data = "{\"object\": {\"name\": \"zv_demo\", \"position\": [6e952, 0, 0]}}";
             writeBundle(p, spec);
         },
         "template \"objects/zv_demo.json\" is not valid JSON: [json.exception.out_of_range.406] number overflow"},
        {"manifest number out of range",
         [](const fs::path& p) {
             std::string text = BundleSpec::demo().manifest().toJson().dump();
             // size() - 1 is the position of the closing brace, so the new member lands inside the
             // top-level object.
             text.insert(text.size() - 1, ", \"x\": 4e417");
             writeBundle(p, BundleSpec::demo(), &text);
         },
         "manifest.json is not valid JSON: [json.exception.out_of_range.406]"},
        {"template nested 50000 objects deep",
         [](const fs::path& p) {
             std::string text;
             // Every round opens an object and a list, so the text nests 100000 containers deep,
             // far past the limit of 512. The second loop closes them in the reverse order.
             for (int i = 0; i < 50000; ++i) text += "{\"name\": \"n\", \"children\": [";
             text += "{\"name\": \"leaf\"}";
             for (int i = 0; i < 50000; ++i) text += "]}";
             BundleSpec spec = BundleSpec::demo();
             spec.entries[0].data = text;
             writeBundle(p, spec);
         },
         "template \"objects/zv_demo.json\" is not valid JSON: nested deeper than 512 levels"},
        {"template of one value more than the limit",
         [](const fs::path& p) {
             // {"object": {...}}, the name and the list make four values with the list's own.
             std::string text = "{\"object\": {\"name\": \"zv_demo\", \"tag\": [0";
             // The list starts with one 0 and gains 3999996 more, which makes 3999997 elements.
             // With the four other values the document has 4000001, one over the limit.
             for (int i = 0; i < 4'000'000 - 4; ++i) text += ",0";
             text += "]}}";
             BundleSpec spec = BundleSpec::demo();
             spec.entries[0].data = text;
             writeBundle(p, spec);
         },
         "template \"objects/zv_demo.json\" is not valid JSON: more than 4000000 values"},
        {"scene not listed among assets",
         [](const fs::path& p) { writeWithManifest(p, [](Json& m) { m["scenes"].push_back("scenes/other.json"); }); },
         "manifest names \"scenes/other.json\" but does not list it among the assets"},
        {"bomb: small size in the manifest, truthful header",
         [](const fs::path& p) {
             const std::string zeros = test::zeros();
             BundleSpec spec = BundleSpec::demo();
             BundleManifest m = spec.manifest();
             spec.entries.push_back({"assets/bomb.bin", zeros});
             // The digest is that of the first 1000 bytes, so a reader that stopped at the stated
             // size would find it correct. The archive header states the real size and gives the
             // mismatch away.
             m.assets.push_back({"assets/bomb.bin", 1000, bundle::sha256Hex(zeros.substr(0, 1000))});
             m.hash = BundleManifest::contentHash(m.assets);
             std::string text = m.toJson().dump();
             writeBundle(p, spec, &text);
         },
         "entry \"assets/bomb.bin\" is 16777216 bytes in the archive, the manifest says 1000"},
        {"bomb: header and manifest both claim a small size",
         [](const fs::path& p) {
             const std::string zeros = test::zeros();
             BundleSpec spec = BundleSpec::demo();
             BundleManifest m = spec.manifest();
             spec.entries.push_back({"assets/bomb.bin", zeros});
             m.assets.push_back({"assets/bomb.bin", 1000, bundle::sha256Hex(zeros.substr(0, 1000))});
             m.hash = BundleManifest::contentHash(m.assets);
             std::string text = m.toJson().dump();
             writeBundle(p, spec, &text);
             // Has to follow the writing, as libzip records the true size. Header and manifest now
             // agree on 1000, so the excess shows only when the data is inflated.
             patchStatedSize(p, "assets/bomb.bin", 1000);
         },
         "entry \"assets/bomb.bin\" inflates beyond its stated size of 1000 bytes"},
        {"a block of a large asset that does not match",
         [](const fs::path& p) {
             const std::string data = largeAsset();
             std::string changed = data;
             // Byte 7 of block 5, counting both from zero. Only the digests come from this copy,
             // so block 5 is the one that fails.
             changed[5 * kAssetBlockBytes + 7] ^= 1;
             writeWithLargeAsset(p, data, changed);
         },
         "entry \"assets/atlas.png\" block 5 does not match its SHA-256 digest in the manifest"},
        {"a large asset with too few block digests",
         [](const fs::path& p) {
             const std::string data = largeAsset();
             writeWithLargeAsset(p, data, data, 9);
         },
         "\"blocks\" must list one digest per"},
        {"duplicate names",
         [](const fs::path& p) {
             // Two entries with different names, then the second renamed in the raw bytes.
             BundleSpec spec = withEntry("assets/readme.tyt", std::string(5000, 'z'));
             std::string text = BundleSpec::demo().manifest().toJson().dump();
             writeBundle(p, spec, &text);
             // libzip refuses to add a name twice, hence the detour. The name stands in the local
             // and the central header, and patchBytes replaces both; the new name has the same
             // length, so no offset moves.
             patchBytes(p, "assets/readme.tyt", "assets/readme.txt");
         },
         "duplicate entry names"},
    };
}

const std::vector<HostileCase>& hostileCases() {
    // Built at the first call and kept for the whole run, so references to a case stay valid and
    // the indices keep their meaning.
    static const auto cases = makeHostileCases();
    return cases;
}

class HostileBundle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileBundle, OpensAsNoBundleWithItsReason) {
    const HostileCase& c = hostileCases().at(GetParam());
    TempDir dir;
    fs::create_directories(dir / "content" / "Android");
    fs::path path = dir / "content" / "Android" / "zv_demo";
    c.make(path);
    // Taken after the file is made and from the top of the temporary directory, so a file written
    // one or two levels above the bundle would show up as a difference.
    auto before = snapshot(dir.path());
    fs::path cwd = fs::current_path();
    fs::current_path(dir / "content" / "Android");  // where a careless extraction would write

    LogCapture log;
    auto bundle = ContentBundle::openSync(path);
    auto request = BundleOpenRequest::start(path);
    // Under the sanitizers the largest documents take seconds to check.
    for (int i = 0; i < 60000 && !request->isDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests in a directory that belongs to this one.
    fs::current_path(cwd);

    EXPECT_EQ(bundle, nullptr) << c.label;
    ASSERT_TRUE(request->isDone()) << c.label;
    EXPECT_EQ(request->bundle(), nullptr) << c.label;
    std::string expected = "Cannot open bundle " + path.string() + ": ";
    // One line comes from openSync and one from the request, so both ways of opening must report
    // the failure.
    EXPECT_EQ(log.count(expected), 2u) << c.label;
    EXPECT_TRUE(log.contains(c.reason)) << c.label << "\nlog: " << (log.texts().empty() ? "" : log.texts().front());
    EXPECT_EQ(snapshot(dir.path()), before) << c.label;
}

// The same file arriving by download: whatever the check while it arrived concluded, the
// open refuses it, and no record is left beside it to vouch for it later.
TEST_P(HostileBundle, ArrivingByDownloadIsRefusedAllTheSame) {
    const HostileCase& c = hostileCases().at(GetParam());
    TempDir dir;
    const fs::path made = dir / "made";
    c.make(made);
    // The missing file case creates nothing, so there are no bytes to deliver.
    if (!fs::is_regular_file(made)) GTEST_SKIP() << "nothing a download could bring";
    const std::string bytes = readFile(made);
    const fs::path temporary = dir / ".zv_demo.part";
    const fs::path path = dir / "zv_demo";
    bundle::ArrivalCheck check;
    {
        // The inner scope closes the stream, so that the whole file is written out before
        // onComplete is given its path.
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
    }
    // Delivers the file in order, in pieces of 100000 bytes with a shorter last one: 250000 bytes
    // arrive as 100000, 100000 and 50000. An empty file gives no call at all.
    for (std::size_t at = 0; at < bytes.size(); at += 100000) check.onBytes(bytes.data() + at, std::min<std::size_t>(100000, bytes.size() - at));
    check.onComplete(temporary);
    // The check is told of the finished temporary file first and of the final path only once the
    // rename has put it there.
    fs::rename(temporary, path);
    check.onArrived(path);
    LogCapture log;
    EXPECT_EQ(ContentBundle::openSync(path), nullptr) << c.label;
    EXPECT_TRUE(log.contains(c.reason)) << c.label << "\nlog: " << (log.texts().empty() ? "" : log.texts().front());
    EXPECT_FALSE(fs::exists(bundle::recordPathFor(path))) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileBundle, ::testing::Range<std::size_t>(0, hostileCases().size()),
                         [](const auto& info) {
                             std::string name = hostileCases().at(info.param).label;
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs the names to be unique. The cast matters because isalnum is
                             // undefined for negative values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(BundleOpenRequest, ProgressRunsFromZeroToOneAndDoneComesLast) {
    TempDir dir;
    BundleSpec spec = BundleSpec::demo();
    // 24 MiB, stored uncompressed, keeps the worker busy long enough for the loop below to sample
    // its progress.
    spec.entries.push_back({"assets/big.bin", std::string(24 << 20, 'q'), false});
    writeBundle(dir / "big", spec);

    auto request = BundleOpenRequest::start(dir / "big");
    std::vector<float> seen;
    // Bounds the polling, so a request that never finishes fails the assertion after 20 seconds
    // instead of hanging the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
        seen.push_back(request->progress());
        EXPECT_EQ(request->bundle(), nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(request->isDone());
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    ASSERT_TRUE(request->bundle());
    EXPECT_EQ(request->bundle()->manifest().assets.size(), 5u);
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.front(), 0.0f);
    // Equal neighbours are allowed, since polling can be faster than the progress moves; only a
    // step backwards fails.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_LE(seen.back(), 1.0f);
}

TEST(BundleOpenRequest, DroppingARunningRequestIsSafe) {
    TempDir dir;
    BundleSpec spec = BundleSpec::demo();
    spec.entries.push_back({"assets/big.bin", std::string(48 << 20, 'q'), false});
    writeBundle(dir / "big", spec);
    for (int i = 0; i < 3; ++i) {
        auto request = BundleOpenRequest::start(dir / "big");
        // Waits of 0, 5 and 10 ms let the drop hit the worker at different stages of its work.
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 5));
        request.reset();  // joins the worker, which gives up at its next chunk
    }
    SUCCEED();
}

TEST(BundleCache, StoresVersionsByNameAndHash) {
    TempDir dir;
    writeFile(dir / "src", "bundle bytes");
    BundleCache cache(dir / "cache");
    const std::string hash = "0123456789abcdef0123456789abcdef";
    EXPECT_FALSE(cache.isCached("tmo_ocean", hash));
    ASSERT_TRUE(cache.store("tmo_ocean", hash, dir / "src"));
    EXPECT_TRUE(cache.isCached("tmo_ocean", hash));
    // The same digits in upper case find the same version, so hashes compare without regard to
    // case.
    EXPECT_TRUE(cache.isCached("tmo_ocean", "0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(cache.isCached("tmo_ocean", "ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(readFile(*cache.pathFor("tmo_ocean", hash)), "bundle bytes");
    EXPECT_EQ(cache.cachedVersions("tmo_ocean"), std::vector<std::string>{hash});

    LogCapture log;
    for (std::string bad : {"../x", "a/b", "..", ""}) {
        EXPECT_EQ(cache.pathFor(bad, hash), std::nullopt) << bad;
        EXPECT_FALSE(cache.store(bad, hash, dir / "src")) << bad;
    }
    // The hash becomes part of the lookup as well, so one that holds a path is refused just like a
    // bad name.
    EXPECT_EQ(cache.pathFor("tmo_ocean", "../../../etc/passwd"), std::nullopt);
    EXPECT_FALSE(cache.store("tmo_ocean", "1234", dir / "src"));
    EXPECT_FALSE(cache.store("other", hash, dir / "missing"));
    // A store that fails because its source does not exist must not leave a version behind that
    // looks cached.
    EXPECT_FALSE(cache.isCached("other", hash));
    EXPECT_TRUE(log.contains("Cannot cache bundle \"other\""));
}

TEST(BundleCache, ClearEmptiesOnlyItsOwnFolder) {
    TempDir dir;
    writeFile(dir / "outside" / "keep.txt", "keep");
    writeFile(dir / "src", "x");
    BundleCache cache(dir / "cache");
    ASSERT_TRUE(cache.store("a", std::string(32, 'a'), dir / "src"));
    // The link points out of the cache. clear() has to remove the link itself and not follow it,
    // or keep.txt would be lost.
    fs::create_directory_symlink(dir / "outside", dir / "cache" / "link");

    EXPECT_TRUE(cache.clear());
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
    EXPECT_TRUE(fs::is_empty(dir / "cache"));
    EXPECT_EQ(readFile(dir / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(readFile(dir / "src"), "x");
    EXPECT_FALSE(cache.isCached("a", std::string(32, 'a')));
}

}  // namespace
}  // namespace zk::test
