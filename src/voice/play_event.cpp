/*
 * Polls the recording manager every frame to set the button and icon, and turns a press into a
 * start or a stop. It keeps no play state of its own, so a change of messageNumber takes effect on
 * the next frame.
 */
#include "voice/play_event.h"

#include "platform/log.h"
#include "platform/registry.h"
#include "voice/recording_manager.h"

namespace zk {

void PlayEvent::onFirstFrame() {
    if (auto* button = sceneObject().getComponent<Button>()) button->addListener(guard(std::function<void()>([this] { OnClick(); })));
}

void PlayEvent::onFrame() {
    RecordingManager* manager = RecordingManager::instance.get();
    if (!manager) return;
    // Needs a clip in this slot and no recording under way.
    if (auto* button = sceneObject().getComponent<Button>())
        button->interactable = manager->DoesSoundClipExist(messageNumber) && !manager->isRecordingSessionActive;
    // isPlaying covers the whole manager, so this icon shows stop even while another slot's
    // message plays, and a press then ends that one.
    if (buttonImage) buttonImage->sprite = manager->isPlaying ? stopIcon : playIcon;
}

void PlayEvent::OnClick() {
    log(sceneObject().name + " clicked!");
    RecordingManager* manager = RecordingManager::instance.get();
    if (!manager) return;
    if (manager->isPlaying) manager->EndPlayingSession();
    else manager->OnPlayRecordingButtonPress(messageNumber);
}

void PlayEvent::SetMessageNo(int messageNo) { messageNumber = messageNo; }

void PlayEvent::describe(TypeBuilder<PlayEvent>& t) {
    t.field("buttonImage", &PlayEvent::buttonImage)
        .field("playIcon", &PlayEvent::playIcon)
        .field("stopIcon", &PlayEvent::stopIcon)
        .field("messageNumber", &PlayEvent::messageNumber)
        .op("OnClick", &PlayEvent::OnClick)
        .op("SetMessageNo", &PlayEvent::SetMessageNo);
}

}  // namespace zk
