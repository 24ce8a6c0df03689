/*
 * Passes button presses to the recording manager with this slot's number and polls the manager's
 * play state every frame. Without a manager, both do nothing.
 */
#include "voice/record_event.h"

#include "platform/registry.h"
#include "platform/ui.h"
#include "voice/recording_manager.h"

namespace zk {

void RecordEvent::onFirstFrame() {
    if (auto* button = sceneObject().getComponent<Button>()) button->addListener(guard(std::function<void()>([this] { OnClick(); })));
}

void RecordEvent::onFrame() {
    auto* button = sceneObject().getComponent<Button>();
    // The button stays usable during a recording, because the second press is what ends it.
    if (button && RecordingManager::instance) button->interactable = !RecordingManager::instance->isPlaying;
}

void RecordEvent::OnClick() {
    if (RecordingManager::instance) RecordingManager::instance->OnRecordButtonPress(messageNumber);
}

void RecordEvent::SetRecordingNo(int recordingNo) { messageNumber = recordingNo; }

void RecordEvent::describe(TypeBuilder<RecordEvent>& t) {
    t.field("messageNumber", &RecordEvent::messageNumber)
        .op("OnClick", &RecordEvent::OnClick)
        .op("SetRecordingNo", &RecordEvent::SetRecordingNo);
}

}  // namespace zk
