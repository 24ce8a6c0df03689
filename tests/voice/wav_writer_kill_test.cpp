// A message save under kill -9: a process that saves voice messages of changing lengths
// over one file is killed at random moments; the file is then absent or one whole message
// (a header that matches its data, every sample of the same save), never a torn one, and the
// temporary files the kills leave are recognised as stale and removed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "test_support.h"
#include "voice/wav_writer.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void saveForever(const fs::path& target) {
    for (int i = 0;; ++i) {
        const std::size_t frames = 8000 + static_cast<std::size_t>(i % 7) * 4000;
        auto clip = AudioClip::create("msg", frames, 1, 16000);
        if (!clip) ::_exit(3);
        std::vector<float> values(frames, static_cast<float>(1 + i % 50) / 100.0f);
        clip->setData(values.data(), values.size(), 0);
        if (!SaveWavAudio::Save(target.string(), *clip)) ::_exit(4);
    }
}

std::size_t temporaryFilesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += files::temporaryFileOwner(entry.path().filename().string()) > 0;
    return n;
}

TEST(MessageSaveKill, FiftyKillsLeaveAWholeMessageOrNone) {
    test::TempDir dir;
    const fs::path target = dir / "msg_1.wav";
    std::mt19937 random(1225);
    int whole = 0;
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) saveForever(target);
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself, status " << status;

        if (fs::exists(target)) {
            SF_INFO info{};
            SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << "a torn message: " << sf_strerror(nullptr);
            std::vector<short> samples(static_cast<std::size_t>(info.frames));
            const sf_count_t got = sf_read_short(file, samples.data(), info.frames);
            sf_close(file);
            EXPECT_EQ(fs::file_size(target), 44u + 2u * static_cast<std::uintmax_t>(info.frames));
            EXPECT_EQ((info.frames - 8000) % 4000, 0) << info.frames;
            EXPECT_EQ(got, info.frames);
            ASSERT_FALSE(samples.empty());
            EXPECT_EQ(std::count(samples.begin(), samples.end(), samples.front()), static_cast<long>(samples.size()))
                << "samples of two saves in one file";
            ++whole;
        }
        files::removeStaleTemporaries(dir.path());
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0u);
    }
    EXPECT_GT(whole, 0) << "no save finished in any run";
}

}  // namespace
}  // namespace zk
