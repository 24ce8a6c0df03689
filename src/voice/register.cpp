/*
 * Enters the voice-message types in the registry it is given. The nested RecordingItem goes in as
 * a plain record with its clip field described here, the others as components under their class
 * names without the namespace.
 */
#include "voice/register.h"

#include "platform/registry.h"
#include "voice/initialize_sound_clips.h"
#include "voice/lock_handler.h"
#include "voice/play_event.h"
#include "voice/record_event.h"
#include "voice/recording_defines.h"
#include "voice/recording_manager.h"

namespace zk {

void register_voice(TypeRegistry& r) {
    r.record<InitializeSoundClips::RecordingItem>("RecordingItem")
        .field("mainSoundclip", &InitializeSoundClips::RecordingItem::mainSoundclip);
    r.add<RecordingDefines>("RecordingDefines");
    r.add<InitializeSoundClips>("InitializeSoundClips");
    r.add<RecordingManager>("RecordingManager");
    r.add<RecordEvent>("RecordEvent");
    r.add<PlayEvent>("PlayEvent");
    r.add<LockHandler>("LockHandler");
}

}  // namespace zk
