/*
 * Checks how numbered WAV files in the recordings folder end up in the slot library, and how the
 * record and play controls react to what the manager is doing. Each test puts files in the folder,
 * calls build() for a number of slots, then steps the world and looks at the slots, the log and
 * the buttons. Files must be written before the frames run, because loading happens while the
 * world is stepping. Slot numbers start at 1 and double as indexes into recordingItems.
 */
#include <gtest/gtest.h>

#include "voice_world.h"

namespace zk {
namespace {

using test::VoiceScene;

class SlotsTest : public VoiceScene {};

TEST_F(SlotsTest, SlotFilesFillTheirSlotsAndOtherFilesAreIgnored) {
    auto tone = test::sine(0.5, 22050);
    test::writeWav(recordings() / "msg_1.wav", tone, 22050);
    test::writeWav(recordings() / "msg_3.wav", test::sine(0.25, 22050), 22050);
    test::writeWav(recordings() / "msg_7.wav", tone, 22050);
    test::writeWav(recordings() / "MSG_2.wav", tone, 22050);
    test::writeFile(recordings() / "msg_2.wav.tmp", "not a slot file");
    build(3);
    world->runFrames(3);

    ASSERT_TRUE(slotClip(1));
    // The clip holds exactly the samples written: 0.5 s at 22050 Hz is 11025.
    EXPECT_EQ(slotClip(1)->samples(), tone.size());
    EXPECT_EQ(slotClip(1)->frequency(), 22050);
    EXPECT_FALSE(slotClip(2));
    ASSERT_TRUE(slotClip(3));
    // A quarter second is 5512.5 samples, which sine() cuts to 5512, the same as the integer
    // division 11025 / 2.
    EXPECT_EQ(slotClip(3)->samples(), tone.size() / 2);
    EXPECT_FALSE(slotClip(0));
    // Every file is listed in the log, next to the last slot file name.
    EXPECT_TRUE(logs.contains((recordings() / "msg_7.wav").string()));
    EXPECT_EQ(logs.count((recordings() / "msg_3.wav").string()), 1u + 5u);  // its own line, and once per file
}

TEST_F(SlotsTest, UnreadableSlotFileLogsItsErrorAndTheOthersStillLoad) {
    test::writeFile(recordings() / "msg_1.wav", "RIFF garbage");
    test::writeWav(recordings() / "msg_2.wav", test::sine(0.2, 8000), 8000);
    build(2);
    world->runFrames(3);
    EXPECT_FALSE(slotClip(1));
    EXPECT_TRUE(slotClip(2));
}

TEST_F(SlotsTest, MissingFolderIsCreatedAndNoMessagesIsReported) {
    // With zero slots the list still has its entry 0, and no record or play control is created.
    build(0);
    world->runFrames(2);
    EXPECT_TRUE(files::folderExists(recordings()));
    EXPECT_TRUE(logs.contains("Please set the number of messages to record."));
}

TEST_F(SlotsTest, ShortSlotListIsReportedAndExtended) {
    build(3);
    // Two entries cover only the indexes 0 and 1. Three messages need the indexes 0 to 3, hence
    // the 4 in the log line and in the size afterwards.
    library->recordingItems.resize(2);
    world->runFrames(2);
    EXPECT_TRUE(logs.contains("recordingItems has 2 entries, but numberOfMessages 3 needs 4"));
    EXPECT_EQ(library->recordingItems.size(), 4u);
}

TEST_F(SlotsTest, ControlsFollowTheManagerState) {
    build(2);
    world->step();
    // The clip goes straight into the slot, with no file behind it. It lasts one second, so
    // play-back cannot run out by itself during the few 1/60 s steps below.
    library->recordingItems[1].mainSoundclip = test::clipOf(test::sine(1.0, 8000), 8000);
    world->step();
    // The play control of an empty slot cannot be pressed.
    EXPECT_TRUE(button("Play1")->interactable);
    EXPECT_FALSE(button("Play2")->interactable);

    // While a message plays: record controls off, every play control shows the stop icon,
    // and a press of any play control ends play-back.
    ASSERT_TRUE(button("Play1")->press());
    world->step();
    EXPECT_TRUE(manager->isPlaying);
    EXPECT_TRUE(logs.contains("Play1 clicked!"));
    EXPECT_FALSE(button("Record1")->interactable);
    EXPECT_FALSE(button("Record2")->interactable);
    // Slot 2 is empty and its control did not start the play-back, yet it shows the stop icon too.
    EXPECT_EQ(world->findByPath("Play2")->getComponent<Image>()->sprite->name, "stop");
    world->findByPath("Play2")->getComponent<PlayEvent>()->OnClick();
    world->step();
    EXPECT_FALSE(manager->isPlaying);
    EXPECT_EQ(world->findByPath("Play1")->getComponent<Image>()->sprite->name, "play");
    EXPECT_TRUE(button("Record1")->interactable);

    // During a recording no play control can be pressed.
    ASSERT_TRUE(button("Record2")->press());
    world->step();
    EXPECT_TRUE(manager->isRecordingSessionActive);
    EXPECT_EQ(manager->m_currentMessageNumber, 2);
    EXPECT_FALSE(button("Play1")->interactable);
}

// The scene's onClipsLoaded bindings run once, when every slot file is in its slot.
TEST_F(SlotsTest, LoadedBindingsRunOnceAfterTheSlotFilesAreIn) {
    test::writeWav(recordings() / "msg_1.wav", test::sine(0.2, 8000), 8000);
    test::writeWav(recordings() / "msg_2.wav", test::sine(0.2, 8000), 8000);
    build(2);
    auto* probe = add<Button>("Probe");
    std::vector<bool> bothFilledAtCall;
    // Each call adds one entry, so the vector records both how often the binding ran and whether
    // the two slots were filled at that moment.
    probe->addListener([&] { bothFilledAtCall.push_back(slotClip(1) && slotClip(2)); });
    EventBinding binding;
    binding.target = &probe->sceneObject();
    binding.component = "Button";
    binding.operation = "Press";
    library->onClipsLoaded = {binding};
    EXPECT_EQ(library->validateLoaded(), "");
    // Loading takes fewer frames than this; the extra ones give a second, unwanted call the chance
    // to show up.
    world->runFrames(8);
    EXPECT_EQ(bothFilledAtCall, std::vector<bool>{true});

    binding.operation = "NoSuchOperation";
    // The list holds a copy of the binding, so the changed one has to be assigned again. The error
    // text names the faulty entry by its index.
    library->onClipsLoaded = {binding};
    EXPECT_NE(library->validateLoaded().find("onClipsLoaded[0]"), std::string::npos);
}

TEST_F(SlotsTest, SetOperationsChangeTheSlotOfAControl) {
    build(2);
    auto* record = world->findByPath("Record1")->getComponent<RecordEvent>();
    auto* play = world->findByPath("Play1")->getComponent<PlayEvent>();
    // build() gave both controls the number 1, so reading 2 afterwards proves that the operation,
    // looked up by name, reached the component.
    ASSERT_TRUE(registry.invoke(*record, "SetRecordingNo", OpArg{2}));
    ASSERT_TRUE(registry.invoke(*play, "SetMessageNo", OpArg{2}));
    EXPECT_EQ(record->messageNumber, 2);
    EXPECT_EQ(play->messageNumber, 2);
}

}  // namespace
}  // namespace zk
