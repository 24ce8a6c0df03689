/*
 * Drives RecordingManager through recording, saving and playing messages, with a simulated
 * microphone that plays a WAV file. OnRecordButtonPress starts a recording or ends the running
 * one; an ending that is long enough begins a save, which finishes in later frames. Tests
 * therefore press, call recordPasses, press again and run three frames before they look at the
 * slot's clip, its file and the log. Time moves only when the world is stepped, at 60 steps a
 * second, so lengths and labels can be worked out exactly.
 */
#include <gtest/gtest.h>

#include "voice_world.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::VoiceScene;

class RecordingManagerTest : public VoiceScene {
protected:
    void SetUp() override {
        VoiceScene::SetUp();
        // The microphone hears 3 s of a 440 Hz tone.
        input = test::sine(3.0, 44100);
        test::writeWav(dir / "voice.wav", input, 44100);
        // The microphone is set up before build because the manager picks its default device when
        // it starts.
        useMicrophone({"Built-in Microphone"}, (dir / "voice.wav").string());
        build(3);
        world->step();
    }
    // Must match the name the manager gives a slot's file, such as msg_1.wav for slot 1.
    fs::path slotFile(int n) { return recordings() / ("msg_" + std::to_string(n) + ".wav"); }

    std::vector<float> input;
};

struct LengthCase {
    int passes;
    bool stored;
};

class RecordingLength : public RecordingManagerTest, public ::testing::WithParamInterface<LengthCase> {};

// The counter is a float to which 0.1 is added: 10 passes end just above 1.0 and count, 9 do not.
TEST_P(RecordingLength, OnlyRecordingsAboveOneSecondAreStoredAndSaved) {
    const auto [passes, stored] = GetParam();
    manager->OnRecordButtonPress(1);
    EXPECT_TRUE(manager->isRecordingSessionActive);
    EXPECT_TRUE(mic->isRecording("Built-in Microphone"));
    recordPasses(passes);
    manager->OnRecordButtonPress(1);
    EXPECT_FALSE(manager->isRecordingSessionActive);
    EXPECT_FALSE(mic->isRecording("Built-in Microphone"));
    EXPECT_EQ(logs.contains("Recording was not long enough"), !stored);
    // The saving flag is set within the press itself, before any frame runs. A recording that is
    // too short never sets it.
    EXPECT_EQ(manager->isSavingToDevice, stored);
    world->runFrames(3);
    EXPECT_FALSE(manager->isSavingToDevice);
    EXPECT_EQ(files::exists(slotFile(1)), stored);
    EXPECT_EQ(slotClip(1) != nullptr, stored);
}

INSTANTIATE_TEST_SUITE_P(Passes, RecordingLength, ::testing::Values(LengthCase{9, false}, LengthCase{10, true}));

TEST_F(RecordingManagerTest, SavedFileHoldsWhatTheMicrophoneHeardTrimmed) {
    manager->OnRecordButtonPress(1);
    EXPECT_EQ(label(), "0/30 s");  // set after the first pass, which ran inside the press...
    recordPasses(21);
    // 21 passes of 0.1 make 2.1 s, and the label shows whole seconds.
    EXPECT_EQ(label(), "2/30s");
    manager->OnRecordButtonPress(1);
    // ...and the untrimmed 30 s microphone clip fills the slot until the save pass.
    ASSERT_TRUE(slotClip(1));
    // 30 s at 44100 samples a second are 1323000 samples, far more than the two seconds heard.
    EXPECT_EQ(slotClip(1)->samples(), 30u * 44100u);
    world->runFrames(3);

    auto wav = test::readWav(slotFile(1));
    ASSERT_GT(wav.frames, 0) << "libsndfile cannot open the saved file";
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 1);
    // A 44-byte header and two bytes for each mono 16-bit sample: 88200 frames would make 176444
    // bytes.
    EXPECT_EQ(files::length(slotFile(1)), 44 + 2 * wav.frames);
    // About 2 s were heard (21 passes, the first at the press); the trim drops the trailing zeros.
    EXPECT_NEAR(static_cast<double>(wav.frames) / 44100, 2.0, 0.05);
    // The save also replaces the clip in the slot, so memory and file hold the same trimmed
    // length.
    ASSERT_EQ(slotClip(1)->samples(), static_cast<std::size_t>(wav.frames));
    // The tone starts with an exact zero, which the trim drops too.
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_NEAR(wav.values[i], input[i + 1], 1.0 / 16000) << i;
    EXPECT_TRUE(logs.contains("Saved" + slotFile(1).string()));
    EXPECT_TRUE(manager->lockButton->interactable);
    EXPECT_FALSE(manager->savingIndicator->activeSelf());
}

TEST_F(RecordingManagerTest, RecordPressOfAnotherSlotEndsTheRecordingIntoThatSlot) {
    manager->OnRecordButtonPress(1);
    recordPasses(15);
    // While a recording runs, a press for any slot ends it, and the number of this second press
    // decides where the message goes.
    manager->OnRecordButtonPress(2);
    EXPECT_TRUE(logs.contains("Currently Recording"));
    world->runFrames(3);
    EXPECT_FALSE(files::exists(slotFile(1)));
    EXPECT_TRUE(files::exists(slotFile(2)));
    EXPECT_FALSE(slotClip(1));
}

TEST_F(RecordingManagerTest, RecordingLeftRunningEndsAfterThreeHundredPassesAndIsSaved) {
    manager->OnRecordButtonPress(3);
    // 40 s of steps is more than the 30 s limit, so the loop ends even if the manager never stops
    // by itself.
    for (int i = 0; i < 40 * 60 && manager->isRecordingSessionActive; ++i) world->step();
    EXPECT_FALSE(manager->isRecordingSessionActive);
    // Both bounds together show that the recording stopped on the first pass beyond the limit: one
    // more pass of 0.1 would reach the upper bound.
    EXPECT_GT(manager->timerCounter_s, 30.0f);
    EXPECT_LT(manager->timerCounter_s, 30.1f);
    world->runFrames(3);
    EXPECT_TRUE(files::exists(slotFile(3)));
}

TEST_F(RecordingManagerTest, SilentMicrophoneLeavesTheSlotEmptyAndThePreviousFileInPlace) {
    // An older message is already in place, so the test can see whether an empty save overwrites
    // or deletes it.
    test::writeFile(slotFile(1), "previous message");
    useMicrophone({"Built-in Microphone"}, std::nullopt);
    manager->OnRecordButtonPress(1);
    // Twelve passes are above the one-second limit, so it is the silence and not the length that
    // stops the save.
    recordPasses(12);
    manager->OnRecordButtonPress(1);
    world->runFrames(3);
    EXPECT_TRUE(logs.contains("No Mic"));
    EXPECT_FALSE(logs.contains("Saved"));  // nothing was written, so nothing is reported as saved
    EXPECT_FALSE(slotClip(1));
    EXPECT_EQ(test::readFile(slotFile(1)), "previous message");
}

// The scene's onSaveFinished bindings run once per save, after it has ended: with the
// message in its slot and file, and also when the save found no sound to keep.
TEST_F(RecordingManagerTest, SaveFinishedBindingsRunOnceTheSaveHasEnded) {
    // The state is copied at the moment of the call. Looking after the frames have run could not
    // show whether the save had ended before the binding ran.
    struct Seen {
        bool saving;
        bool slot1;
        bool slot2;
        bool file1;
    };
    std::vector<Seen> seen;
    auto* probe = add<Button>("Probe");
    probe->addListener([&] {
        seen.push_back({manager->isSavingToDevice, slotClip(1) != nullptr, slotClip(2) != nullptr, files::exists(slotFile(1))});
    });
    // The binding is plain data, as a scene would hold it: it presses the probe button, whose
    // listener takes the snapshot.
    EventBinding binding;
    binding.target = &probe->sceneObject();
    binding.component = "Button";
    binding.operation = "Press";
    manager->onSaveFinished = {binding};
    EXPECT_EQ(manager->validateLoaded(), "");

    manager->OnRecordButtonPress(1);
    recordPasses(12);
    manager->OnRecordButtonPress(1);
    // The press only begins the save, so the binding must not have run yet.
    EXPECT_TRUE(seen.empty());
    world->runFrames(3);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].saving);
    EXPECT_TRUE(seen[0].slot1);
    EXPECT_TRUE(seen[0].file1);

    useMicrophone({"Built-in Microphone"}, std::nullopt);
    // This time the microphone gives no sound. The binding still runs, and the empty slot 2 tells
    // this end apart from the first.
    manager->OnRecordButtonPress(2);
    recordPasses(12);
    manager->OnRecordButtonPress(2);
    world->runFrames(3);
    EXPECT_TRUE(logs.contains("No Mic"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].slot2);

    // A recording too short to keep has no save, so no call.
    manager->OnRecordButtonPress(3);
    recordPasses(5);
    manager->OnRecordButtonPress(3);
    world->runFrames(3);
    EXPECT_EQ(seen.size(), 2u);

    // An unknown component must be reported when the scene is checked, with the binding's place in
    // the list, and not first when a save ends.
    binding.component = "NoSuchType";
    manager->onSaveFinished = {binding};
    EXPECT_NE(manager->validateLoaded().find("onSaveFinished[0]"), std::string::npos);
}

// Leaving the scene mid-recording must not leave the microphone running for the next scene.
TEST_F(RecordingManagerTest, RecordingStillRunningEndsWithTheManagerUnsaved) {
    manager->OnRecordButtonPress(1);
    recordPasses(12);
    // Without this check the test would also pass if the recording had never started.
    ASSERT_TRUE(mic->isRecording("Built-in Microphone"));
    // The manager is gone after this call, so the rest of the test asks only the microphone, the
    // log and the disk.
    world->destroyImmediate(&manager->sceneObject());
    EXPECT_FALSE(mic->isRecording("Built-in Microphone"));
    EXPECT_TRUE(logs.contains("The recording ends with the scene and is not kept"));
    world->runFrames(3);
    EXPECT_FALSE(files::exists(slotFile(1)));
}

TEST_F(RecordingManagerTest, FailedWriteIsLoggedAndTheManagerLeavesTheSavingState) {
    fs::create_directories(slotFile(1));  // a folder where the file should go: the write cannot replace it
    manager->OnRecordButtonPress(1);
    recordPasses(12);
    manager->OnRecordButtonPress(1);
    world->runFrames(3);
    EXPECT_TRUE(logs.contains("Cannot save " + slotFile(1).string()));
    EXPECT_FALSE(logs.contains("Saved" + slotFile(1).string()));
    // The flag and the indicator must be reset after a failure too; a flag left set would keep
    // refusing play presses.
    EXPECT_FALSE(manager->isSavingToDevice);
    EXPECT_FALSE(manager->savingIndicator->activeSelf());
    // The manager records again.
    manager->OnRecordButtonPress(2);
    EXPECT_TRUE(manager->isRecordingSessionActive);
}

TEST_F(RecordingManagerTest, PlayPressDuringTheSaveIsRefusedAndTheRecordingKeepsItsSlot) {
    // Slot 2 holds a playable clip, so the refusal below can come only from the running save.
    library->recordingItems[2].mainSoundclip = test::clipOf(test::sine(1.5, 44100));
    manager->OnRecordButtonPress(1);
    recordPasses(12);
    manager->OnRecordButtonPress(1);
    ASSERT_TRUE(manager->isSavingToDevice);
    manager->OnPlayRecordingButtonPress(2);
    EXPECT_TRUE(logs.contains("Cannot play track, currently recording/saving"));
    EXPECT_FALSE(manager->isPlaying);
    world->runFrames(3);
    EXPECT_TRUE(files::exists(slotFile(1)));
    // A file for slot 2 would mean that the refused press had changed the slot being saved.
    EXPECT_FALSE(files::exists(slotFile(2)));
}

TEST_F(RecordingManagerTest, PlayBackCountsSecondsAndEndsAfterTheClip) {
    library->recordingItems[1].mainSoundclip = test::clipOf(test::sine(4.7, 44100));
    manager->OnPlayRecordingButtonPress(1);
    auto* source = world->findByPath("Manager")->getComponent<AudioSource>();
    EXPECT_TRUE(manager->isPlaying);
    EXPECT_TRUE(source->isPlaying());
    // A 4.7 s clip is labelled with its whole seconds, 4.
    EXPECT_EQ(label(), "0/4s");
    EXPECT_TRUE(manager->progressPanel->activeSelf());
    for (int i = 0; i < 66; ++i) world->step();  // 1.1 s
    EXPECT_EQ(label(), "1/4s");
    // At most 240 more steps, 4 s, which covers the 3.6 s that are left and still ends if playing
    // never stops.
    for (int i = 0; i < 4 * 60 && manager->isPlaying; ++i) world->step();
    EXPECT_FALSE(manager->isPlaying);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->clip);
    EXPECT_FALSE(manager->progressPanel->activeSelf());
    // SetUp has already taken one step, so playing starts at 1/60 s and should end near 4.72 s.
    EXPECT_NEAR(world->time().time, 1.0 / 60 + 4.7, 0.15);
    EXPECT_TRUE(logs.contains("EndPlayingSession"));
}

TEST_F(RecordingManagerTest, PlayPressWhilePlayingEndsPlayBack) {
    library->recordingItems[1].mainSoundclip = test::clipOf(test::sine(2.0, 44100));
    library->recordingItems[2].mainSoundclip = test::clipOf(test::sine(2.0, 44100));
    manager->OnPlayRecordingButtonPress(1);
    world->runFrames(10);
    // A play press during playback only stops it; the clip of slot 2 is not started in its place.
    manager->OnPlayRecordingButtonPress(2);
    EXPECT_FALSE(manager->isPlaying);
    // The routine that counts the seconds must end too, or it would go on working after the sound
    // has stopped.
    EXPECT_EQ(manager->runningRoutines(), 0u);
}

TEST_F(RecordingManagerTest, PlayOfAnEmptySlotOrABadNumberStartsNothing) {
    // Slot 2 exists but is empty, while 9 lies beyond the three slots built; only the bad number
    // is checked for a log line.
    manager->OnPlayRecordingButtonPress(2);
    manager->OnPlayRecordingButtonPress(9);
    EXPECT_FALSE(manager->isPlaying);
    EXPECT_TRUE(logs.contains("There is no message slot 9"));
    EXPECT_FALSE(manager->DoesSoundClipExist(9));
    // A negative number must be refused before it is used as an index.
    EXPECT_FALSE(manager->DoesSoundClipExist(-1));
}

TEST_F(RecordingManagerTest, DefaultDeviceFallsBackToTheFirstListedDevice) {
    EXPECT_TRUE(logs.contains("Default Microphone Device:Built-in Microphone"));
    useMicrophone({"USB Headset", "Line In"}, std::nullopt);
    // The device is chosen when a manager starts, so the new list needs a new manager and one
    // step; the manager from SetUp chose from the old list.
    auto* other = add<RecordingManager>("Manager2");
    world->step();
    EXPECT_EQ(other->defaultDevice, "USB Headset");
    EXPECT_TRUE(logs.contains("Microphone Devices Name: Line In"));
    EXPECT_TRUE(logs.contains("Default Microphone Device:USB Headset"));
}

}  // namespace
}  // namespace zk
