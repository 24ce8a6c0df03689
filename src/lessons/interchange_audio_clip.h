#pragma once
// Speaks the narration of a model's labels on one audio source, and puts the
// source back to its default clip when a lesson is reset.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_source.h"
#include "platform/behaviour.h"

namespace zk {

class InterchangeAudioClip : public Behaviour {
public:
    Ref<AudioSource> labelAudioSource;
    std::shared_ptr<AudioClip> defaultAudioClip;
    // The narration clips of the labels, loaded with the content that holds this Behaviour.
    // Content instantiated from a bundle lives in a scene whose own assets are elsewhere, so
    // a binding that names a clip by path finds it here first.
    std::vector<std::shared_ptr<AudioClip>> labelClips;

    // Restarts the source with the new clip, in place of whatever it was speaking.
    void ChangeAudioClipAndPlay(std::shared_ptr<AudioClip> audioToChange);
    // The form that press bindings call: the clip named by its asset path in the loaded scene's assets.
    void ChangeAudioClipAndPlayAsset(std::string assetPath);
    // Neither plays nor stops the source.
    void ChangeToDefaultAudioClip();

    static void describe(TypeBuilder<InterchangeAudioClip>& t);
};

}  // namespace zk
