#pragma once
// RecordEvent: the record control of one message slot. Forwards presses of the
// button on its object to the recording manager and keeps the button
// non-interactable while a message plays.

#include "platform/behaviour.h"

namespace zk {

class Button;

class RecordEvent : public Behaviour {
public:
    int messageNumber = 0;

    void OnClick();
    void SetRecordingNo(int recordingNo);

    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<RecordEvent>& t);
};

}  // namespace zk
