/*
 * Writes zip archives through libzip and then alters them at the byte level, so that tests can
 * open sound bundles and broken ones alike. A BundleSpec holds the entries, its manifest is
 * computed from them, and writeBundle puts that manifest, or a caller's text in its place, ahead
 * of the entries and hands the lot to writeZip. patchStatedSize and patchBytes work on a finished
 * file, since they produce states that adding entries through libzip does not.
 */
#include "bundle_fixture.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/bundle/sha256.h"
#include "platform/bundle/verified_record.h"
#include "test_support.h"

namespace zk::test {

namespace fs = std::filesystem;

BundleSpec BundleSpec::demo() {
    BundleSpec spec;
    spec.entries = {
        {"objects/zv_demo.json", R"({"object": {"name": "zv_demo", "children": []}})"},
        {"scenes/main.json", R"({"name": "main", "objects": []})"},
        {"assets/readme.txt", std::string(5000, 'z')},
        {"assets/pattern.bin", std::string(300000, '\x5a') + "tail", false},
    };
    return spec;
}

BundleManifest BundleSpec::manifest() const {
    BundleManifest m;
    m.name = "zv_demo";
    m.version = "1";
    m.templates = templates;
    m.scenes = scenes;
    for (const auto& e : entries) m.assets.push_back({e.name, e.data.size(), bundle::sha256Hex(e.data)});
    // Needs the finished asset list, so a caller that alters a digest afterwards has to compute
    // the hash again.
    m.hash = BundleManifest::contentHash(m.assets);
    return m;
}

void writeZip(const fs::path& path, const std::vector<FixtureEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create " + path.string());
    for (const auto& e : entries) {
        // With 0 as the last argument libzip neither copies nor frees the buffer, and it reads the
        // data in zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error(std::string("cannot add ") + e.name + ": " + zip_strerror(za));
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) throw std::runtime_error(std::string("cannot write zip: ") + zip_strerror(za));
}

void writeBundle(const fs::path& path, const BundleSpec& spec, const std::string* manifestText) {
    std::vector<FixtureEntry> entries;
    entries.push_back({"manifest.json", manifestText ? *manifestText : spec.manifest().toJson().dump(2), false});
    entries.insert(entries.end(), spec.entries.begin(), spec.entries.end());
    writeZip(path, entries);
}

namespace {

uint32_t le32(const std::string& b, std::size_t at) {
    // Going through unsigned char keeps a byte such as 0xf0 from being sign-extended into the
    // higher bits.
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

void patchStatedSize(const fs::path& zipPath, const std::string& name, uint32_t size) {
    std::string bytes = readFile(zipPath);
    // The end record closes the archive, so the search runs backwards. It holds the entry count at
    // offset 10 and the start of the central directory at offset 16.
    std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
    std::size_t at = le32(bytes, eocd + 16);
    uint16_t count = le16(bytes, eocd + 10);
    for (uint16_t i = 0; i < count; ++i) {
        if (le32(bytes, at) != 0x02014b50) throw std::runtime_error("bad central directory");
        uint16_t nameLength = le16(bytes, at + 28), extra = le16(bytes, at + 30), comment = le16(bytes, at + 32);
        if (bytes.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
            put32(bytes, at + 24, size);
            std::size_t local = le32(bytes, at + 42);
            // The local header has the same field at offset 22. Both copies change so that they
            // still agree; the compressed data and its CRC stay as they were.
            put32(bytes, local + 22, size);
            writeFile(zipPath, bytes);
            return;
        }
        // A central record is 46 fixed bytes plus three variable parts: with a 15-byte name and
        // nothing else the step is 61.
        at += 46 + nameLength + extra + comment;
    }
    throw std::runtime_error("no entry " + name);
}

void patchBytes(const fs::path& path, const std::string& from, const std::string& to) {
    std::string bytes = readFile(path);
    std::size_t found = 0;
    // Both strings must have the same length, because a shift would invalidate the offsets stored
    // in the zip headers.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++found)
        bytes.replace(at, from.size(), to);
    if (!found) throw std::runtime_error("nothing to patch");
    writeFile(path, bytes);
}

std::vector<std::string> snapshot(const fs::path& root) {
    std::vector<std::string> items;
    for (const auto& e : fs::recursive_directory_iterator(root))
        items.push_back(e.path().string() + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : "/"));
    // Directory iteration has no fixed order, so two snapshots can be compared only once sorted.
    std::sort(items.begin(), items.end());
    return items;
}

bool inSample(std::size_t at, uint64_t fileSize) {
    for (uint64_t o : bundle::sampleOffsets(fileSize))
        if (at >= o && at < o + bundle::kSampleBytes) return true;
    return false;
}

}  // namespace zk::test
