#pragma once
// PlayEvent: the play control of one message slot. Forwards presses to the
// recording manager (play, or end the play-back that runs) and keeps its
// button's state and play/stop icon in step with the manager.

#include <memory>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class PlayEvent : public Behaviour {
public:
    Ref<Image> buttonImage;
    std::shared_ptr<Sprite> playIcon;
    std::shared_ptr<Sprite> stopIcon;
    int messageNumber = 1;

    void OnClick();
    void SetMessageNo(int messageNo);

    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<PlayEvent>& t);
};

}  // namespace zk
