/*
 * Checks the WAV writer byte by byte: the 44-byte header, the conversion of float samples to
 * 16-bit values, the choice of file name and folder, and what stays on disk when a save fails.
 * Most tests save a small clip, read the raw file back and compare it with numbers worked out by
 * hand; one also lets libsndfile and the platform's loader open the result. The folder for
 * relative names is static state of the writer, so the fixture sets it before each test and clears
 * it afterwards. Every test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/audio.h"
#include "test_support.h"
#include "voice/wav_writer.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// The values are interleaved, so the clip length in frames is their count divided by the channels:
// 20 values on 2 channels make 10 frames.
std::shared_ptr<AudioClip> clipOf(const std::vector<float>& values, int frequency = 44100, int channels = 1) {
    auto clip = AudioClip::create("clip", values.size() / channels, channels, frequency);
    clip->setData(values.data(), values.size(), 0);
    return clip;
}

// Reads a little-endian number by starting at its highest byte: 44 AC 00 00 becomes 0xAC44, which
// is 44100. The cast to unsigned char stops bytes from 0x80 up from being sign-extended into the
// higher bits.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Lists folders as well as files. The names are sorted because directory_iterator promises no
// order, and the tests compare whole lists.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WavWriter : public ::testing::Test {
protected:
    void SetUp() override { SaveWavAudio::setPersistentDataPath(dir.str()); }
    void TearDown() override { SaveWavAudio::setPersistentDataPath(""); }
    test::TempDir dir;
};

TEST_F(WavWriter, HeaderOfAHundredFrameClipIsExact) {
    const auto path = dir / "h.wav";
    SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(100, 0.25f), 44100));
    const std::string bytes = test::readFile(path);
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 236, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',  //
        16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0,                                //
        0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 200, 0, 0, 0};
    // 100 mono frames of 2 bytes make 200 bytes of data, and the header adds 44. The size field
    // near the start reads 236, since it leaves out the first 8 bytes of the file.
    ASSERT_EQ(bytes.size(), 244u);
    EXPECT_EQ(bytes.substr(0, 44), std::string(reinterpret_cast<const char*>(expected), 44));
}

TEST_F(WavWriter, HeaderFieldsFollowTheClip) {
    struct Case {
        std::size_t frames;
        int frequency;
        int channels;
    };
    // The third case has 2646000 bytes of data, so its size fields need more than two bytes. The
    // stereo case after it has only 40 and is saved over the same file, so the size check would
    // also notice a leftover tail.
    for (Case c : {Case{1, 8000, 1}, Case{100, 16000, 1}, Case{1323000, 44100, 1}, Case{10, 48000, 2}}) {
        const auto path = dir / "f.wav";
        SaveWavAudio::Save(path.string(),
                           *clipOf(std::vector<float>(c.frames * c.channels, 0.0f), c.frequency, c.channels));
        const std::string b = test::readFile(path);
        const std::uint32_t data = static_cast<std::uint32_t>(c.frames * c.channels * 2);
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.frequency));
        ASSERT_EQ(b.size(), 44u + data);
        EXPECT_EQ(u32(b, 4), 36u + data);
        EXPECT_EQ(u32(b, 16), 16u);
        EXPECT_EQ(u16(b, 20), 1u);
        EXPECT_EQ(u16(b, 22), c.channels);
        EXPECT_EQ(u32(b, 24), static_cast<std::uint32_t>(c.frequency));
        // Bytes per second: for the stereo case 48000 * 2 channels * 2 bytes = 192000, with 4
        // bytes per frame in the field checked next.
        EXPECT_EQ(u32(b, 28), static_cast<std::uint32_t>(c.frequency * c.channels * 2));
        EXPECT_EQ(u16(b, 32), c.channels * 2);
        EXPECT_EQ(u16(b, 34), 16u);
        EXPECT_EQ(b.substr(36, 4), "data");
        EXPECT_EQ(u32(b, 40), data);
    }
}

TEST_F(WavWriter, SampleValuesBecomeTruncatedLittleEndianPairs) {
    struct Case {
        float value;
        unsigned char lo, hi;
    };
    // Each value is multiplied by 32767 and cut toward zero. 0.5 gives 16383.5, so 16383 or
    // 0x3FFF, stored as FF 3F; -0.5 gives -16383 or 0xC001, stored as 01 C0. The lowest result is
    // therefore -32767, never -32768, and NaN becomes 0.
    const Case cases[] = {
        {1.0f, 0xFF, 0x7F},   {0.5f, 0xFF, 0x3F},   {0.0f, 0x00, 0x00},  {-0.5f, 0x01, 0xC0},
        {-1.0f, 0x01, 0x80},  {0.00002f, 0x00, 0x00}, {-0.00002f, 0x00, 0x00},  // toward zero, not down
        {0.99999f, 0xFE, 0x7F},
        // Out of range: clamped, so a loud value never wraps to the other sign.
        {1.5f, 0xFF, 0x7F},   {-3.0f, 0x01, 0x80},  {1e30f, 0xFF, 0x7F}, {-INFINITY, 0x01, 0x80},
        {INFINITY, 0xFF, 0x7F}, {NAN, 0x00, 0x00},
    };
    // Every case twice, in two orders, among the others; then each one alone in a clip of 31,
    // so that it is converted in the blocks of sixteen and of eight and among the values left
    // over after the last block.
    std::vector<Case> order(std::begin(cases), std::end(cases));
    // The reversed copy moves each value to another position, so most of them meet different
    // neighbours and a different place within a block.
    order.insert(order.end(), std::rbegin(cases), std::rend(cases));
    std::vector<float> values;
    for (const auto& c : order) values.push_back(c.value);
    const auto path = dir / "v.wav";
    SaveWavAudio::Save(path.string(), *clipOf(values));
    const std::string b = test::readFile(path);
    ASSERT_EQ(b.size(), 44u + 2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The cast is needed because plain char may be signed; 0xFF would then compare as -1. The
        // low byte of sample i is at 44 + 2 * i, the high byte right after it.
        EXPECT_EQ(static_cast<unsigned char>(b[44 + 2 * i]), order[i].lo) << "value " << order[i].value << " at " << i;
        EXPECT_EQ(static_cast<unsigned char>(b[45 + 2 * i]), order[i].hi) << "value " << order[i].value << " at " << i;
    }
    for (const auto& c : cases) {
        // 31 values split into 16 + 8 + 7, so one clip takes the same value through both block
        // sizes and the remainder.
        SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(31, c.value)));
        const std::string alone = test::readFile(path);
        ASSERT_EQ(alone.size(), 44u + 2 * 31);
        for (std::size_t i = 0; i < 31; ++i) {
            EXPECT_EQ(static_cast<unsigned char>(alone[44 + 2 * i]), c.lo) << "value " << c.value << " at " << i;
            EXPECT_EQ(static_cast<unsigned char>(alone[45 + 2 * i]), c.hi) << "value " << c.value << " at " << i;
        }
    }
}

TEST_F(WavWriter, NamesGetTheSuffixOnlyWhenTheyLackIt) {
    struct Case {
        const char* given;
        const char* written;
    };
    // The suffix is matched without regard to case and is left as given. Only the end of the name
    // counts, so "take.wav.bak" gets another suffix, and "wav" lacks the dot.
    for (Case c : {Case{"msg_3", "msg_3.wav"}, Case{"MSG_3.WAV", "MSG_3.WAV"}, Case{"notes.Wav", "notes.Wav"},
                   Case{"take.wav.bak", "take.wav.bak.wav"}, Case{"wav", "wav.wav"}}) {
        // A new folder for each case, so the listing must hold exactly the one file just written.
        test::TempDir folder;
        EXPECT_TRUE(SaveWavAudio::Save((folder / c.given).string(), *clipOf({0.1f, 0.2f})));
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{c.written}) << c.given;
    }
}

TEST_F(WavWriter, RelativeNamesLandInVoiceMsgsAndAbsoluteOnesWhereTheySay) {
    SaveWavAudio::Save("msg_1", *clipOf({0.5f}));
    // One sample: 44 + 2 bytes. Two samples make the 48 checked further down.
    EXPECT_EQ(test::readFile(dir / "VoiceMsgs/msg_1.wav").size(), 46u);
    SaveWavAudio::Save("sub/msg_2.wav", *clipOf({0.5f}));
    EXPECT_TRUE(fs::exists(dir / "VoiceMsgs/sub/msg_2.wav"));

    // Nothing has created these folders yet, so the save has to make both of them.
    const auto absolute = dir / "Recordings/deeper/msg_4";
    SaveWavAudio::Save(absolute.string(), *clipOf({0.5f, 0.5f}));
    EXPECT_EQ(test::readFile(dir / "Recordings/deeper/msg_4.wav").size(), 48u);
    // The absolute save must leave no trace here: only the first file and the folder of the second
    // one are listed.
    EXPECT_EQ(filesIn(dir / "VoiceMsgs"), (std::vector<std::string>{"msg_1.wav", "sub"}));
}

TEST_F(WavWriter, RelativeNameWithoutADataFolderIsAnError) {
    SaveWavAudio::setPersistentDataPath("");
    EXPECT_THROW(SaveWavAudio::Save("msg_1", *clipOf({0.5f})), std::logic_error);
}

TEST_F(WavWriter, SavingOverAFileReplacesItCompletely) {
    const auto path = dir / "msg_1.wav";
    SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(1000, 0.3f)));
    // The second clip is much shorter on purpose: the file must shrink from 2044 bytes to 64, and
    // its size field must say 56. Writing over the old bytes without cutting the file would fail
    // both checks.
    SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(10, -0.3f)));
    const std::string b = test::readFile(path);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(u32(b, 4), 56u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"msg_1.wav"});
}

TEST_F(WavWriter, LibsndfileReadsTheFileBackUnchanged) {
    std::vector<float> values(22050);
    // The peak of 0.9 keeps every value inside the range, so clamping plays no part and plain
    // truncation predicts each sample.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.9f;
    const auto path = dir / "read_back.wav";
    SaveWavAudio::Save(path.string(), *clipOf(values, 22050));

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 22050);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> read(values.size());
    // Reading shorts from a 16-bit file returns the stored values without scaling, so they can be
    // compared exactly below.
    EXPECT_EQ(sf_read_short(file, read.data(), static_cast<sf_count_t>(read.size())), 22050);
    sf_close(file);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(read[i], static_cast<short>(values[i] * 32767.0f)) << i;

    // The platform's own loader opens it as the message slots do.
    auto request = AudioClipRequest::get("file://" + path.string());
    ASSERT_FALSE(request->hasError()) << request->error();
    EXPECT_EQ(request->clip()->lengthFrames(), 22050u);
    EXPECT_EQ(request->clip()->frequency(), 22050);
}

// Target file and a way to make its save fail.
struct FailingSave {
    const char* what;
    // Called after a good file has been saved in the folder, and puts the obstacle in place.
    std::function<fs::path(const fs::path& dir)> prepare;  // returns the name to save to
};

TEST_F(WavWriter, AFailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    const std::vector<FailingSave> cases = {
        {"the target's parent is a file",
         [](const fs::path& d) {
             test::writeFile(d / "blocker", "x");
             return d / "blocker/msg_1.wav";
         }},
        {"the target is a folder",
         [](const fs::path& d) {
             // The entry inside the folder lets the test see that the failed save did not replace
             // or empty it.
             fs::create_directories(d / "msg_1.wav/inside");
             return d / "msg_1.wav";
         }},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        const auto keep = folder / "msg_2.wav";
        SaveWavAudio::Save(keep.string(), *clipOf({0.1f, 0.2f}));
        const std::string before = test::readFile(keep);
        const auto target = c.prepare(folder.path());
        // Listed after prepare(), so the obstacle itself belongs to the expected content and
        // anything extra must come from the failed save.
        const auto listing = filesIn(folder.path());
        // The kind of exception is left open here, as the two obstacles may fail at different
        // steps.
        EXPECT_ANY_THROW(SaveWavAudio::Save(target.string(), *clipOf({0.5f}))) << c.what;
        EXPECT_EQ(filesIn(folder.path()), listing) << c.what;
        // In the first case the path runs through a regular file, which counts as not found, so
        // this check applies to the second case only.
        if (fs::is_directory(target)) {
            EXPECT_EQ(filesIn(target), std::vector<std::string>{"inside"});
        }
        EXPECT_EQ(test::readFile(keep), before);
    }
}

TEST_F(WavWriter, AWriteThatFailsHalfwayLeavesTheLastGoodMessage) {
    const auto path = dir / "msg_1.wav";
    SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(100, 0.25f)));
    const std::string before = test::readFile(path);

    // Files of this process may not grow past 1000 bytes, so the sample write fails.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The first file, 244
    // bytes, fits below it; the next one would need 10044.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked only after the limit and the signal handler are
    // restored, since both apply to the whole process.
    bool threwSystemError = false;
    try {
        SaveWavAudio::Save(path.string(), *clipOf(std::vector<float>(5000, -0.5f)));
    } catch (const std::system_error& e) {
        threwSystemError = true;
        EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threwSystemError);
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"msg_1.wav"});
}

TEST_F(WavWriter, CreateEmptyLeavesTheStreamAfterAZeroHeader) {
    const auto path = dir / "empty.wav";
    // Old content longer than a header shows that the file is emptied first: without that, 456 of
    // these characters would remain after the 44 zero bytes.
    test::writeFile(path, std::string(500, 'x'));
    {
        WavFileStream stream = SaveWavAudio::CreateEmpty(path.string());
        // Position and length agree, so the next write lands directly behind the header, where the
        // samples belong.
        EXPECT_EQ(stream.position(), 44u);
        EXPECT_EQ(stream.length(), 44u);
        stream.close();
    }
    EXPECT_EQ(test::readFile(path), std::string(44, '\0'));
}

}  // namespace
}  // namespace zk
