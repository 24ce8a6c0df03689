#pragma once
// InitializeSoundClips: the slot library. Holds the current clip of every
// numbered message slot and, when the scene starts, fills the slots from the
// message files ("msg_" + n + ".wav") of the recordings folder, then runs the
// scene's onClipsLoaded bindings (the AR scene refreshes the slot locks there).

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class InitializeSoundClips : public Behaviour {
public:
    struct RecordingItem {
        std::shared_ptr<AudioClip> mainSoundclip;  // none while the slot is empty
    };

    static Ref<InitializeSoundClips> instance;

    int numberOfMessages = 0;
    // Indexed directly by message number; index 0 is never filled from a file.
    std::vector<RecordingItem> recordingItems;
    // Called once every saved message has been loaded into its slot.
    std::vector<EventBinding> onClipsLoaded;

    // Loads the saved messages found in `path`, one file request at a time.
    Routine LoadClips(std::string path);

    // The slot of a message number, or nullptr (with an error line) when the
    // list has no such entry.
    RecordingItem* slot(int messageNumber);

    void onCreate() override;
    void onFirstFrame() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<InitializeSoundClips>& t);
};

}  // namespace zk
