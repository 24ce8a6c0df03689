/*
 * Drives the lock dialogue of one slot and keeps its result in the PrefStore. Two kinds of entry
 * matter: a mark per slot, stored under the message number as "locked" or "unlock", and one
 * identifier under LockID that all slots share. CheckLock picks the path for a press: ask for the
 * identifier, lock at once, or set a first identifier through SetLock and then ConfirmLockID.
 * OpenLock and ResetLock lead back to the unlocked state.
 */
#include "voice/lock_handler.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "voice/initialize_sound_clips.h"
#include "voice/play_event.h"
#include "voice/record_event.h"

namespace zk {

namespace {

const char* const kLockIdKey = "LockID";

// The store is set up by the application before any scene loads.
PrefStore& prefs() { return *Services::get<PrefStore>(); }

}  // namespace

// Copied once at construction, so a later change of the setting does not reach this object.
LockHandler::LockHandler() : passcode(settings().resetPasscode) {}

void LockHandler::onFirstFrame() {
    if (lockButton) lockButton->addListener(guard(std::function<void()>([this] { CheckLock(); })));
}

std::string LockHandler::slotKey() const { return std::to_string(playEvt->messageNumber); }

// Searches for "locked", which "unlock" does not contain. A mark such as "unlocked" would count as
// locked, so keep the stored words as they are. A slot without that text is open.
bool LockHandler::slotLocked() const { return prefs().GetString(slotKey()).find("locked") != std::string::npos; }

// Changes the controls only; callers write the slot mark themselves. RecordEvent::onFrame sets an
// interactable flag too, so the component is switched together with the button.
void LockHandler::switchLock(bool on) {
    recordEvent->setEnabled(!on);
    recordButton->interactable = !on;
    lockImage->sprite = on ? lockSprite : unlockSprite;
}

void LockHandler::showIncorrectInput() {
    statusView->Show(false);
    statusText->text = "Incorrect Input";
}

void LockHandler::Init() {
    auto* library = InitializeSoundClips::instance.get();
    const int n = playEvt->messageNumber;
    // Tests the range here instead of calling slot(), which would log an error for a number
    // outside the list.
    bool hasClip = library && n >= 0 && static_cast<std::size_t>(n) < library->recordingItems.size() &&
                   library->recordingItems[static_cast<std::size_t>(n)].mainSoundclip != nullptr;
    lockButton->interactable = hasClip;
    // The mark alone is not enough: without the shared identifier the slot is shown as open.
    switchLock(slotLocked() && prefs().HasKey(kLockIdKey));
}

void LockHandler::CheckLock() {
    if (slotLocked()) {
        logError("It is locked");
        lockView->Show(false);
        unlockPanel->setActive(true);
    } else if (prefs().HasKey(kLockIdKey)) {
        lockView->Show(false);
        lockPanel->setActive(false);
        switchLock(true);
        prefs().SetString(slotKey(), "locked");
    } else {
        lockView->Show(false);
        lockPanel->setActive(true);
    }
}

void LockHandler::SetLock() {
    const std::string day = lockBirthDay->text;
    const std::string month = lockBirthMonth->text;
    if (day.empty() || month == " ") {
        logError("Error Input");
        showIncorrectInput();
    } else {
        // Held in memory until ConfirmLockID. Day "12" and month "May" give "12/May" here and "12
        // - May" on the confirm panel; OpenLock must join its fields in the same way.
        lockID = day + "/" + month;
        lockPanel->setActive(false);
        confirmLockIDText->text = day + " - " + month;
        confirmPanel->setActive(true);
    }
    lockBirthDay->text.clear();
    lockBirthMonth->text.clear();
}

// Relies on SetLock having filled lockID, which is emptied once stored.
void LockHandler::ConfirmLockID() {
    prefs().SetString(kLockIdKey, lockID);
    prefs().SetString(slotKey(), "locked");
    lockID.clear();
    switchLock(true);
    confirmPanel->setActive(false);
    lockView->Hide(false);
}

void LockHandler::OpenLock() {
    const std::string day = unlockBirthDay->text;
    const std::string month = unlockBirthMonth->text;
    if (day.empty() || month == " ") {
        showIncorrectInput();
    } else if (day + "/" + month == prefs().GetString(kLockIdKey)) {
        // Only this slot's mark changes. The identifier stays, so other slots remain locked and
        // the next CheckLock can lock this one directly.
        prefs().SetString(slotKey(), "unlock");
        switchLock(false);
    } else {
        showIncorrectInput();
    }
    // Reached on each path, so a wrong entry also closes the panel and has to be typed anew.
    unlockBirthDay->text.clear();
    unlockBirthMonth->text.clear();
    unlockPanel->setActive(false);
}

void LockHandler::ResetLock() {
    if (resetLock->text == passcode) {
        // Removes the identifier for all slots, so the next lock of an open slot asks for a new
        // one.
        prefs().DeleteKey(kLockIdKey);
        prefs().SetString(slotKey(), "unlock");
        switchLock(false);
        resetPanel->setActive(false);
    } else {
        showIncorrectInput();
    }
}

void LockHandler::describe(TypeBuilder<LockHandler>& t) {
    t.field("playEvt", &LockHandler::playEvt)
        .field("recordEvent", &LockHandler::recordEvent)
        .field("lockPanel", &LockHandler::lockPanel)
        .field("unlockPanel", &LockHandler::unlockPanel)
        .field("confirmPanel", &LockHandler::confirmPanel)
        .field("resetPanel", &LockHandler::resetPanel)
        .field("lockImage", &LockHandler::lockImage)
        .field("lockSprite", &LockHandler::lockSprite)
        .field("unlockSprite", &LockHandler::unlockSprite)
        .field("lockBirthDay", &LockHandler::lockBirthDay)
        .field("lockBirthMonth", &LockHandler::lockBirthMonth)
        .field("unlockBirthDay", &LockHandler::unlockBirthDay)
        .field("unlockBirthMonth", &LockHandler::unlockBirthMonth)
        .field("resetLock", &LockHandler::resetLock)
        .field("confirmLockIDText", &LockHandler::confirmLockIDText)
        .field("statusText", &LockHandler::statusText)
        .field("recordButton", &LockHandler::recordButton)
        .field("lockButton", &LockHandler::lockButton)
        .field("lockView", &LockHandler::lockView)
        .field("statusView", &LockHandler::statusView)
        .op("CheckLock", &LockHandler::CheckLock)
        .op("Init", &LockHandler::Init)
        .op("SetLock", &LockHandler::SetLock)
        .op("ConfirmLockID", &LockHandler::ConfirmLockID)
        .op("OpenLock", &LockHandler::OpenLock)
        .op("ResetLock", &LockHandler::ResetLock);
}

}  // namespace zk
