/*
 * Checks how LockHandler locks and opens message slots with a date, and how a passcode resets it.
 * The fixture builds a scene of two slots and wires one handler to each; tests then fill the input
 * fields and call SetLock, ConfirmLockID, OpenLock or ResetLock as the panels would. Two kinds of
 * stored values carry the state: one date under "LockID", shared by the slots, and a mark under
 * each slot's number. Tests compare these with what the handler shows.
 */
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "voice/lock_handler.h"
#include "voice_world.h"

namespace zk {
namespace {

using test::VoiceScene;

class LockHandlerTest : public VoiceScene {
protected:
    void SetUp() override {
        VoiceScene::SetUp();
        build(2);
        lock1 = addLock(1);
        lock2 = addLock(2);
        // The pass runs only after both handlers are wired, so whatever it calls finds their
        // fields set.
        world->step();
    }

    // The play and record objects of slot n must already exist from build, since the lookups are
    // dereferenced at once; the other parts are created here. A second call with the same number
    // gives another handler on the same slot, with its own panels and fields.
    LockHandler* addLock(int n) {
        std::string s = std::to_string(n);
        auto* h = add<LockHandler>("Lock" + s);
        h->playEvt = world->findByPath("Play" + s)->getComponent<PlayEvent>();
        h->recordEvent = world->findByPath("Record" + s)->getComponent<RecordEvent>();
        h->recordButton = button("Record" + s);
        h->lockButton = add<Button>("LockButton" + s);
        h->lockImage = add<Image>("LockImage" + s);
        h->lockSprite = lockSprite;
        h->unlockSprite = unlockSprite;
        h->lockView = add<View>("LockView" + s);
        h->statusView = add<View>("StatusView" + s);
        h->statusText = add<Text>("Status" + s);
        h->confirmLockIDText = add<Text>("Confirm" + s);
        // The loop goes over the addresses of the four members so that it can fill them in. The
        // member's address goes into the object's name, which keeps the names distinct. Panels
        // start inactive, so one found active was opened by the handler.
        for (auto* panel : {&h->lockPanel, &h->unlockPanel, &h->confirmPanel, &h->resetPanel}) {
            *panel = &world->createObject("Panel" + std::to_string(reinterpret_cast<std::uintptr_t>(panel)), scene);
            (*panel)->setActive(false);
        }
        h->lockBirthDay = add<InputField>("LockDay" + s);
        h->lockBirthMonth = add<InputField>("LockMonth" + s);
        h->unlockBirthDay = add<InputField>("UnlockDay" + s);
        h->unlockBirthMonth = add<InputField>("UnlockMonth" + s);
        h->resetLock = add<InputField>("Reset" + s);
        return h;
    }

    // Takes the full path from button to confirmation. It needs a state with no stored date,
    // because with one the press locks the slot at once and no date is asked for.
    void lockWith(LockHandler* h, const std::string& day, const std::string& month) {
        ASSERT_TRUE(h->lockButton->press());
        h->lockBirthDay->text = day;
        h->lockBirthMonth->text = month;
        h->SetLock();
        h->ConfirmLockID();
    }
    void open(LockHandler* h, const std::string& day, const std::string& month) {
        h->unlockBirthDay->text = day;
        h->unlockBirthMonth->text = month;
        h->OpenLock();
    }
    // All three signs must agree: recording event off, record button off, lock sprite shown. This
    // is not the opposite of unlocked: a half-changed slot fails both.
    bool locked(LockHandler* h) {
        return !h->recordEvent->enabled() && !h->recordButton->interactable && h->lockImage->sprite == lockSprite;
    }
    bool unlocked(LockHandler* h) {
        return h->recordEvent->enabled() && h->recordButton->interactable && h->lockImage->sprite == unlockSprite;
    }

    // Two separate objects, since the sprite checks compare which object is shown and not its
    // content.
    std::shared_ptr<Sprite> lockSprite = std::make_shared<Sprite>(Sprite{"lock", "", "", 0, 0});
    std::shared_ptr<Sprite> unlockSprite = std::make_shared<Sprite>(Sprite{"unlock", "", "", 0, 0});
    LockHandler* lock1 = nullptr;
    LockHandler* lock2 = nullptr;
};

TEST_F(LockHandlerTest, LockingStoresTheDateAndSwitchesRecordingOff) {
    ASSERT_TRUE(lock1->lockButton->press());
    EXPECT_TRUE(lock1->lockView->visible());
    EXPECT_TRUE(lock1->lockPanel->activeSelf());
    lock1->lockBirthDay->text = "14";
    lock1->lockBirthMonth->text = "3";
    lock1->SetLock();
    EXPECT_EQ(lock1->confirmLockIDText->text, "14 - 3");
    EXPECT_TRUE(lock1->confirmPanel->activeSelf());
    EXPECT_FALSE(lock1->lockPanel->activeSelf());
    // SetLock empties the fields, so from here to the confirmation the handler alone holds the
    // date.
    EXPECT_EQ(lock1->lockBirthDay->text, "");
    EXPECT_FALSE(prefs->HasKey("LockID"));  // nothing stored before the confirmation
    lock1->ConfirmLockID();
    EXPECT_EQ(prefs->GetString("LockID"), "14/3");
    // The slot's mark is stored under its bare number, apart from the date.
    EXPECT_EQ(prefs->GetString("1"), "locked");
    EXPECT_TRUE(locked(lock1));
    EXPECT_FALSE(lock1->confirmPanel->activeSelf());

    // The date is kept encrypted and never logged.
    std::string stored = test::readFile(prefs->dataFile());
    EXPECT_EQ(stored.find("14/3"), std::string::npos);
    EXPECT_EQ(stored.find("LockID"), std::string::npos);
    for (const auto& line : logs.texts()) EXPECT_EQ(line.find("14/3"), std::string::npos) << line;

    // A locked slot's record button cannot be pressed and stays off while nothing plays.
    world->step();
    EXPECT_FALSE(button("Record1")->press());
}

struct EntryCase {
    std::string day, month;
    bool accepted;
    std::string lockID;
};

class LockEntry : public LockHandlerTest, public ::testing::WithParamInterface<EntryCase> {};

// The panel, the log and the status text must agree on each entry: a refusal shows in all three
// and an accepted one in none. The month field is emptied either way.
TEST_P(LockEntry, DayIsRequiredAndAMonthOfOneSpaceIsRefused) {
    const auto& c = GetParam();
    ASSERT_TRUE(lock1->lockButton->press());
    lock1->lockBirthDay->text = c.day;
    lock1->lockBirthMonth->text = c.month;
    lock1->SetLock();
    EXPECT_EQ(lock1->confirmPanel->activeSelf(), c.accepted);
    EXPECT_EQ(logs.contains("Error Input"), !c.accepted);
    EXPECT_EQ(lock1->statusView->visible() && lock1->statusText->text == "Incorrect Input", !c.accepted);
    EXPECT_EQ(lock1->lockBirthMonth->text, "");
    if (c.accepted) {
        lock1->ConfirmLockID();
        EXPECT_EQ(prefs->GetString("LockID"), c.lockID);
    }
}

// A month left empty is accepted and stored as "3/", while a single space is refused. The first
// case has a month but no day.
INSTANTIATE_TEST_SUITE_P(Entries, LockEntry,
                         ::testing::Values(EntryCase{"", "5", false, ""}, EntryCase{"3", " ", false, ""},
                                           EntryCase{"3", "", true, "3/"}, EntryCase{"3", "12", true, "3/12"}));

TEST_F(LockHandlerTest, OnlyTheLockDateOpensTheLock) {
    lockWith(lock1, "14", "3");
    // The status view is hidden first, so that finding it visible below proves the failed attempt
    // showed it.
    lock1->statusView->Hide(true);
    ASSERT_TRUE(lock1->lockButton->press());
    EXPECT_TRUE(logs.contains("It is locked"));
    EXPECT_TRUE(lock1->unlockPanel->activeSelf());

    open(lock1, "3", "14");  // day and month exchanged
    EXPECT_EQ(lock1->statusText->text, "Incorrect Input");
    EXPECT_TRUE(lock1->statusView->visible());
    EXPECT_EQ(prefs->GetString("1"), "locked");
    EXPECT_TRUE(locked(lock1));
    EXPECT_FALSE(lock1->unlockPanel->activeSelf());
    EXPECT_EQ(lock1->unlockBirthDay->text, "");

    open(lock1, "14", "3");
    EXPECT_EQ(prefs->GetString("1"), "unlock");
    // Opening changes the slot's mark but keeps the date, so the next lock needs no new one.
    EXPECT_EQ(prefs->GetString("LockID"), "14/3");
    EXPECT_TRUE(unlocked(lock1));
}

TEST_F(LockHandlerTest, WithAStoredDateAnotherSlotLocksAtOnce) {
    lockWith(lock1, "14", "3");
    // The date stored through slot 1 serves slot 2 as well, so this press marks the slot without
    // opening the entry panel.
    ASSERT_TRUE(lock2->lockButton->press());
    EXPECT_EQ(prefs->GetString("2"), "locked");
    EXPECT_TRUE(locked(lock2));
    EXPECT_FALSE(lock2->lockPanel->activeSelf());
}

TEST_F(LockHandlerTest, ResetPasscodeComesFromTheSettingsAndUnlocksOnlyThisSlot) {
    // Settings are shared by the whole process and a handler takes its passcode when it is made.
    // So the order is change, create, restore, with the restore ahead of any assertion that could
    // leave the test early.
    Settings saved = settings();
    settings().resetPasscode = "otter-42";
    auto* lock3 = addLock(2);  // made after the change: takes the new passcode
    setSettings(saved);
    lockWith(lock1, "14", "3");
    // With the date already stored, this press locks slot 2 and gives the reset something to undo.
    ASSERT_TRUE(lock2->lockButton->press());

    lock3->resetLock->text = "quorbel";
    lock3->ResetLock();
    EXPECT_EQ(lock3->statusText->text, "Incorrect Input");
    EXPECT_EQ(lock3->resetLock->text, "quorbel");  // the typed text stays
    EXPECT_TRUE(prefs->HasKey("LockID"));
    EXPECT_EQ(prefs->GetString("2"), "locked");

    lock3->resetLock->text = "otter-42";
    lock3->ResetLock();
    // The reset deletes the shared date but rewrites only its own slot's mark, so slot 1 still
    // reads "locked" with no date behind it.
    EXPECT_FALSE(prefs->HasKey("LockID"));
    EXPECT_EQ(prefs->GetString("2"), "unlock");
    EXPECT_EQ(prefs->GetString("1"), "locked");
    EXPECT_TRUE(unlocked(lock3));

    // Slot 1 keeps its mark: Init shows it open (no date is stored), its lock check still reports the lock.
    lock1->Init();
    EXPECT_TRUE(unlocked(lock1));
    // Earlier presses may have logged the same line, so the check is on the increase and not on
    // mere presence.
    auto before = logs.count("It is locked");
    lock1->CheckLock();
    EXPECT_EQ(logs.count("It is locked"), before + 1);
    EXPECT_TRUE(lock1->unlockPanel->activeSelf());
}

TEST_F(LockHandlerTest, InitOffersTheLockOnlyForASlotWithAMessage) {
    // Slot numbers index recordingItems directly: entry 1 belongs to lock1, and slot 2 stays
    // empty.
    library->recordingItems[1].mainSoundclip = test::clipOf(test::sine(0.5, 8000), 8000);
    lock1->Init();
    lock2->Init();
    EXPECT_TRUE(lock1->lockButton->interactable);
    EXPECT_FALSE(lock2->lockButton->interactable);
    EXPECT_TRUE(unlocked(lock1));

    lockWith(lock1, "1", "1");
    // Init works the shown state out again from the stored values, so a locked slot must come back
    // locked.
    lock1->Init();
    EXPECT_TRUE(locked(lock1));
}

TEST_F(LockHandlerTest, DefaultPasscodeIsTheSettingDefault) {
    EXPECT_EQ(lock1->passcode, Settings::defaults().resetPasscode);
    // No scene or scenario can read the passcode or the pending date back.
    const TypeInfo* info = registry.find("LockHandler");
    EXPECT_EQ(info->findField("passcode"), nullptr);
    EXPECT_EQ(info->findField("lockID"), nullptr);
}

}  // namespace
}  // namespace zk
