#pragma once
// AudioSource: the scene component that plays clips on a voice of the process's
// audio output; and the set-up that lets scene files name WAV clips as assets
// and moves the virtual output on with game time.

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/scene.h"

namespace zk {

class TypeRegistry;
class World;
template <class T>
class TypeBuilder;

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = false;

    // Plays `clip` from its start, in place of whatever it was playing.
    void Play();
    // Plays `oneShot` once at volume * volumeScale over whatever plays; the clip stays.
    void PlayOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale = 1.0f);
    void Pause();
    void UnPause();
    void Stop();
    bool isPlaying() const;
    double time() const;

    // What the last PlayOneShot was given (for checks by tests and scenarios).
    const std::shared_ptr<AudioClip>& lastOneShotClip() const { return lastOneShot_; }
    float lastOneShotVolumeScale() const { return lastOneShotScale_; }
    int oneShotCount() const { return oneShots_; }
    int playCount() const { return plays_; }

    void onCreate() override;
    void onDisable() override;
    void onDestroy() override;
    static void describe(TypeBuilder<AudioSource>& t);

private:
    Voice& voice();
    void applySettings();

    std::shared_ptr<Voice> voice_;
    std::shared_ptr<AudioClip> lastOneShot_;
    float lastOneShotScale_ = 0.0f;
    int oneShots_ = 0;
    int plays_ = 0;
};

// Decodes a sound file held in memory (WAV and the formats libsndfile reads); nullptr and
// `error` set when it cannot.
std::shared_ptr<AudioClip> decodeAudioClip(const std::string& bytes, const std::string& name, std::string* error);

// The AudioClip asset ({"asset": "sound.wav"}) and the AudioSource component.
void register_audio_source(TypeRegistry& registry);

// Makes sure the process has an AudioOutput service (the virtual one unless wantDevice) and
// moves it on by the game time of every frame of `world`.
void installAudioOutput(World& world, bool wantDevice = false);

}  // namespace zk
