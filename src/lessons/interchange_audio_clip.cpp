/*
 * Plays label narration on a single audio source. A clip named by path is looked up first among
 * the clips already held in labelClips and then in the assets of the scene; a failure is logged
 * and leaves the source as it was.
 */
#include "lessons/interchange_audio_clip.h"

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene_file.h"
#include "platform/world.h"

namespace zk {

void InterchangeAudioClip::ChangeAudioClipAndPlay(std::shared_ptr<AudioClip> audioToChange) {
    labelAudioSource->clip = std::move(audioToChange);
    labelAudioSource->Play();
}

void InterchangeAudioClip::ChangeAudioClipAndPlayAsset(std::string assetPath) {
    // A binding's argument is plain JSON; the clip is loaded (or taken from the cache) through
    // the assets of the scene that this Behaviour belongs to.
    World& w = world();
    // The colon ties the match to the start of the path: for "a/b" the key "x:a/b" matches but
    // "x:c/a/b" does not.
    const std::string suffix = ":" + assetPath;
    for (const auto& clip : labelClips) {
        // Empty slots in the list yield an empty key, which can never match.
        std::string key = clip ? w.assetKeyOf(clip.get()) : std::string();
        if (key.size() > suffix.size() && key.ends_with(suffix)) {
            ChangeAudioClipAndPlay(clip);
            return;
        }
    }
    // Without a scene, a catalogue entry or assets there is nothing to load from.
    Scene* scene = sceneObject().scene();
    auto source = scene ? w.sceneCatalog().byName(scene->name()) : std::nullopt;
    if (!source || !source->assets) {
        logError("ChangeAudioClipAndPlay: the scene has no assets to load \"" + assetPath + "\" from");
        return;
    }
    try {
        CodecContext ctx = worldCodecContext(w, source->assets);
        ChangeAudioClipAndPlay(std::static_pointer_cast<AudioClip>(ctx.loadAsset(typeid(AudioClip), assetPath)));
    } catch (const FieldError& e) {
        // A clip that cannot be loaded costs one narration, not the running lesson.
        logError(std::string("ChangeAudioClipAndPlay: ") + e.what());
    }
}

void InterchangeAudioClip::ChangeToDefaultAudioClip() { labelAudioSource->clip = defaultAudioClip; }

void InterchangeAudioClip::describe(TypeBuilder<InterchangeAudioClip>& t) {
    t.field("labelAudioSource", &InterchangeAudioClip::labelAudioSource)
        .field("defaultAudioClip", &InterchangeAudioClip::defaultAudioClip)
        .field("labelClips", &InterchangeAudioClip::labelClips)
        .op("ChangeAudioClipAndPlay", &InterchangeAudioClip::ChangeAudioClipAndPlayAsset)
        .op("ChangeToDefaultAudioClip", &InterchangeAudioClip::ChangeToDefaultAudioClip);
}

}  // namespace zk
