// DownloadVideoFromServer against the content server on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "content/download_video_from_server.h"
#include "download_test_fixture.h"
#include "platform/video.h"
#include "server/content_server.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Serves a short generated clip and checks that a scene can stream it, save it meanwhile, and play
// the saved copy on the next start. SetUp encodes the clip and starts the server, start() then
// plays the part of a scene opening, and the tests look at the player's source, the copy on disk
// and the transfer's state. The server address is set before start(), because the component builds
// its paths in its first frame.
class DownloadVideoTest : public test::DownloadTest {
protected:
    void SetUp() override {
        // Comes first because it creates the application, the world and the Defines component,
        // whose URL is changed at the end of this method.
        DownloadTest::SetUp();
        // A real clip: two seconds at 25 frames a second.
        const fs::path clip = root / "Zarvik" / "version1" / "video" / "heart.mp4";
        fs::create_directories(clip.parent_path());
        // A nonzero result, such as from a missing ffmpeg, is fatal here, and the test body is
        // then skipped. The faststart flag puts the index at the front of the file, so playback
        // can begin before the whole clip has arrived. The quotes keep a path with spaces in one
        // piece.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x96:rate=25:duration=2 "
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart '" +
                               clip.string() + "'")
                                  .c_str()),
                  0);
        clipSize = fs::file_size(clip);
        server = std::make_unique<ContentServer>(root.path());
        ASSERT_TRUE(server->start());
        Defines::defaultURL = server->baseUrl() + "/Zarvik/";
    }
    // A scene start: a fresh player and downloader, their first frame run.
    DownloadVideoFromServer& start(const std::string& videoName) {
        auto& o = world().createObject("Video", scene);
        auto* player = o.addComponent<VideoPlayer>();
        // Off until the component has chosen a source, so the player does not start without a URL;
        // the first test checks that it gets switched on.
        player->setEnabled(false);
        auto* d = o.addComponent<DownloadVideoFromServer>();
        d->vp = player;
        d->videoName = videoName;
        // Player and video name have to be assigned before this first frame, which is when the
        // component reads them.
        world().step();
        return *d;
    }
    std::string copyPath() const { return Defines::localPath + "Android/heart.mp4"; }
    // The player shows frames and moves on: it really plays.
    void expectPlaying(VideoPlayer& player) {
        // The frame number is below zero until a picture has been shown. A fatal failure only
        // leaves this helper, not the calling test.
        ASSERT_TRUE(runUntil([&] { return player.frame() >= 0; })) << player.error();
        EXPECT_TRUE(player.isPrepared());
        EXPECT_TRUE(player.isPlaying());
        EXPECT_EQ(player.width(), 160);
        ASSERT_TRUE(player.texture());
        EXPECT_EQ(player.texture()->width, 160);
        const long first = player.frame();
        world().runFrames(30);
        // A still picture would pass the checks above; only a rising frame number shows that time
        // moves on.
        EXPECT_GT(player.frame(), first);
    }

    // Declared before the server so that the folder outlives it on destruction.
    test::TempDir root;
    std::unique_ptr<ContentServer> server;
    std::uintmax_t clipSize = 0;
};

TEST_F(DownloadVideoTest, StreamsTheFirstTimeAndPlaysTheCopyTheNextTime) {
    auto& d = start("heart.mp4");
    EXPECT_EQ(d.urlPath, server->baseUrl() + "/Zarvik/version1/video/heart.mp4");
    EXPECT_EQ(d.pathToSave, copyPath());
    EXPECT_EQ(d.vp->source, VideoPlayer::Source::Url);
    EXPECT_EQ(d.vp->url, d.urlPath);
    EXPECT_TRUE(d.vp->enabled());
    EXPECT_TRUE(logs.contains("Path To Save" + copyPath()));
    expectPlaying(*d.vp);  // streamed from the server
    // Saving runs beside the streaming, so the copy may be finished only after playback has begun.
    ASSERT_TRUE(runUntil([&] { return d.isDownloadVideoComplete; }));
    EXPECT_EQ(fs::file_size(copyPath()), clipSize);
    // Removes the first player and downloader, so the second start has nothing but the file on
    // disk to go by.
    world().destroyImmediate(&d.sceneObject());

    logs.sink().clear();
    auto& again = start("heart.mp4");
    EXPECT_EQ(again.vp->source, VideoPlayer::Source::File);
    EXPECT_EQ(again.vp->url, copyPath());
    EXPECT_TRUE(logs.contains("Does heart.mp4 exist: True"));
    expectPlaying(*again.vp);  // from the copy
    // Gives a transfer some frames in which it could start; checked at once, an idle downloader
    // would prove little.
    world().runFrames(20);
    EXPECT_FALSE(again.downloader->busy());  // no transfer started
}

TEST_F(DownloadVideoTest, EmptyCopyIsDeletedAndTheVideoFetchedAgain) {
    // An empty file, as a broken-off save might leave, must count as no copy; otherwise the player
    // would be handed a file with nothing to play.
    test::writeFile(copyPath(), "");
    auto& d = start("heart.mp4");
    EXPECT_TRUE(logs.contains("Does heart.mp4 exist: False"));
    EXPECT_EQ(d.vp->source, VideoPlayer::Source::Url);
    ASSERT_TRUE(runUntil([&] { return d.isDownloadVideoComplete; }));
    EXPECT_EQ(fs::file_size(copyPath()), clipSize);
}

TEST_F(DownloadVideoTest, AFailedTransferLogsItsErrorAndKeepsStreaming) {
    auto& d = start("missing.mp4");
    ASSERT_TRUE(runUntil([&] { return d.evt.status == TransferStatus::FAILED; }));
    // Guards the dereference in the next line, since the error is optional.
    ASSERT_TRUE(d.evt.error.has_value());
    EXPECT_TRUE(logs.contains(*d.evt.error));
    EXPECT_FALSE(d.isDownloadVideoComplete);
    // The failed save leaves the player's address alone: saving and streaming are separate
    // requests.
    EXPECT_EQ(d.vp->url, d.urlPath);
    EXPECT_FALSE(fs::exists(Defines::localPath + "Android/missing.mp4"));
    // The player could not open the stream either: an error, never a prepared player.
    ASSERT_TRUE(runUntil([&] { return !d.vp->error().empty(); }));
    EXPECT_FALSE(d.vp->isPrepared());
    EXPECT_TRUE(logs.contains("VideoPlayer cannot open " + d.urlPath + ": "));
}

TEST_F(DownloadVideoTest, AVideoNameThatIsNotAFileNameIsStreamedButNotSaved) {
    // As a path ".." names a folder, so there is no place to save to. The component refuses the
    // transfer with a log line, and the downloader stays idle.
    auto& d = start("..");
    world().runFrames(5);
    EXPECT_FALSE(d.downloader->busy());
    EXPECT_TRUE(logs.contains("Not a video file name"));
}

}  // namespace
}  // namespace zk
