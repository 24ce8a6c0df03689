#pragma once
// LockHandler: the lock of one message slot. A locked slot cannot be recorded
// over (its record control is switched off) but still plays. The lock is set and
// opened with a day and a month, and cleared with the reset passcode setting.
// The slot marks and the shared lock identifier live only in the PrefStore.

#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class PlayEvent;
class RecordEvent;

class LockHandler : public Behaviour {
public:
    LockHandler();

    Ref<PlayEvent> playEvt;
    Ref<RecordEvent> recordEvent;
    Ref<SceneObject> lockPanel;
    Ref<SceneObject> unlockPanel;
    Ref<SceneObject> confirmPanel;
    Ref<SceneObject> resetPanel;
    Ref<Image> lockImage;
    std::shared_ptr<Sprite> lockSprite;
    std::shared_ptr<Sprite> unlockSprite;
    Ref<InputField> lockBirthDay;
    Ref<InputField> lockBirthMonth;
    Ref<InputField> unlockBirthDay;
    Ref<InputField> unlockBirthMonth;
    Ref<InputField> resetLock;
    Ref<Text> confirmLockIDText;
    Ref<Text> statusText;
    Ref<Button> recordButton;
    Ref<Button> lockButton;
    Ref<View> lockView;
    Ref<View> statusView;
    // Taken from the application's settings; not a scene field, so no scene or
    // scenario can read it back.
    std::string passcode;
    // Entered but not yet confirmed; never logged.
    std::string lockID;

    void CheckLock();
    void Init();
    void SetLock();
    void ConfirmLockID();
    void OpenLock();
    void ResetLock();

    void onFirstFrame() override;
    static void describe(TypeBuilder<LockHandler>& t);

private:
    std::string slotKey() const;
    bool slotLocked() const;
    void switchLock(bool on);
    void showIncorrectInput();
};

}  // namespace zk
