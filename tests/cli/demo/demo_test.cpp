// The main job: `zarvik demo` runs the whole road of the human-anatomy product in a fresh data
// folder and says where the log, the recording and the screenshot are. The recording must be
// the bundled voice heard by the microphone, and the screenshot the heart over the camera
// image of the panel on the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/audio/sound_file.h"
#include "platform/render/texture.h"
#include "test_support.h"

namespace zk::test {
namespace {

struct DemoRun {
    int code = -1;
    std::string out;
};

DemoRun runDemo(const std::filesystem::path& dataDir) {
    const std::string command = std::string("'") + ZARVIK_BINARY + "' demo --quiet --data-dir '" + dataDir.string() + "' 2>&1";
    DemoRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The value printed after "label:" on a line of its own.
std::string printed(const std::string& out, const std::string& label) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex("(^|\\n)" + label + ": +([^\\n]+)"))) return m[2];
    return {};
}

// Loudness every 20 ms of a mono sound, the shape that survives a change of sample rate.
std::vector<double> envelope(const audio::SoundFileData& sound) {
    const std::size_t window = static_cast<std::size_t>(sound.frequency / 50);
    std::vector<double> out;
    for (std::size_t start = 0; start + window <= sound.frames; start += window) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            const double v = sound.values[i * static_cast<std::size_t>(sound.channels)];
            sum += v * v;
        }
        out.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return out;
}

// The best normalised correlation of b against a, over shifts of up to `maxShift` windows.
double bestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxShift) {
    double best = -1.0;
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        double sab = 0, saa = 0, sbb = 0, ma = 0, mb = 0;
        int n = 0;
        for (int i = 0; i < static_cast<int>(b.size()); ++i) {
            const int j = i + shift;
            if (j < 0 || j >= static_cast<int>(a.size())) continue;
            ma += a[static_cast<std::size_t>(j)];
            mb += b[static_cast<std::size_t>(i)];
            ++n;
        }
        if (n < 50) continue;
        ma /= n;
        mb /= n;
        for (int i = 0; i < static_cast<int>(b.size()); ++i) {
            const int j = i + shift;
            if (j < 0 || j >= static_cast<int>(a.size())) continue;
            const double da = a[static_cast<std::size_t>(j)] - ma, db = b[static_cast<std::size_t>(i)] - mb;
            sab += da * db;
            saa += da * da;
            sbb += db * db;
        }
        if (saa > 0 && sbb > 0) best = std::max(best, sab / std::sqrt(saa * sbb));
    }
    return best;
}

TEST(Demo, RunsTheRoadAndLeavesTheVoiceRecordingAndAPhotoOfTheHeartOverTheCamera) {
    TempDir dir;
    const auto dataDir = dir / "demo";
    const DemoRun run = runDemo(dataDir);
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("downloading zv_human_anatomy ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("MB of"), std::string::npos) << "the progress bar counts megabytes\n" << run.out;
    EXPECT_NE(run.out.find("(100%)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("demo finished"), std::string::npos) << run.out;

    const std::filesystem::path log = printed(run.out, "log"), recording = printed(run.out, "recording"),
                                screenshot = printed(run.out, "screenshot");
    EXPECT_EQ(log.parent_path(), dataDir);
    EXPECT_TRUE(std::filesystem::is_regular_file(log)) << log;
    EXPECT_EQ(recording, dataDir / "persistent" / "Recordings" / "msg_1.wav");
    EXPECT_EQ(screenshot, dataDir / "gallery" / "3DAR Zarvik" / "Screenshot 1.png");
    // The tracker read the features the build compiled for the shipped panels: it compiled none
    // into the run's own cache.
    const auto targetCache = dataDir / "cache" / "image-targets";
    EXPECT_TRUE(!std::filesystem::exists(targetCache) || std::filesystem::is_empty(targetCache));

    // The recording is what the microphone heard: the demo's bundled voice.
    audio::SoundFileData recorded, voice;
    std::string error;
    ASSERT_TRUE(audio::readSoundFile(recording.string(), recorded, error)) << error;
    ASSERT_TRUE(audio::readSoundFile((sourceDir() / "data" / "demo" / "voice.wav").string(), voice, error)) << error;
    EXPECT_EQ(recorded.channels, 1);
    EXPECT_GT(static_cast<double>(recorded.frames) / recorded.frequency, 4.0) << "most of the 6.4 s voice";
    EXPECT_GT(bestCorrelation(envelope(voice), envelope(recorded), 50), 0.9) << "the recording has the voice's shape";

    // The photo: the heart in the middle of the screen over the camera image of the table,
    // without the interface (the photo is taken with it hidden).
    auto photo = render::Texture::loadPngFile(screenshot, &error);
    ASSERT_TRUE(photo) << error;
    ASSERT_EQ(photo->width, 1280);
    ASSERT_EQ(photo->height, 720);
    int heart = 0, table = 0;
    for (int y = 200; y < 400; y += 4)
        for (int x = 560; x < 720; x += 4) {
            const auto p = photo->pixel(x, y);
            heart += p.r > 150 && p.g < 90 && p.b < 90 ? 1 : 0;
        }
    for (int y = 0; y < 720; y += 40)
        for (int x : {10, 1270}) {
            const auto p = photo->pixel(x, y);
            table += p.r > 90 && p.r > p.g + 20 && p.g > p.b + 10 ? 1 : 0;
        }
    EXPECT_GT(heart, 500) << "red heart pixels in the middle of the screen";
    EXPECT_GT(table, 30) << "the camera image's wooden table at both edges";
}

TEST(Demo, RefusesADataFolderThatAlreadyHoldsFiles) {
    TempDir dir;
    writeFile(dir / "used/persistent/keep.txt", "a user's file");
    const DemoRun run = runDemo(dir / "used");
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(readFile(dir / "used/persistent/keep.txt"), "a user's file");
}

}  // namespace
}  // namespace zk::test
