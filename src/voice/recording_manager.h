#pragma once
// RecordingManager: records a voice message from the microphone into a numbered
// slot, trims it and saves it as the slot's WAV file, and plays a slot's message
// back with the elapsed and total seconds in a progress panel. When a save has
// finished it runs the scene's onSaveFinished bindings.

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_source.h"
#include "platform/behaviour.h"
#include "platform/ui.h"
#include "voice/initialize_sound_clips.h"

namespace zk {

class RecordingManager : public Behaviour {
public:
    static Ref<RecordingManager> instance;

    Ref<InitializeSoundClips> initializeSoundClips;
    Ref<AudioSource> audioSource;
    int frequency = 44100;
    float maxRecordingTime = 30.0f;
    std::shared_ptr<AudioClip> clipRecorded;
    std::shared_ptr<AudioClip> tempClip;
    int m_currentMessageNumber = 0;
    bool isPlaying = false;
    bool isSavingToDevice = false;
    bool isRecordingSessionActive = false;
    Ref<View> recordingSign;
    Ref<ProgressBar> progressorSlider;
    Ref<Text> progressSliderLabel;
    float timerCounter_s = 0.0f;
    Ref<SceneObject> savingIndicator;
    Ref<SceneObject> progressPanel;
    Ref<Button> lockButton;
    std::string defaultDevice = "Built-in Microphone";
    // Called when the save routine has finished, whatever it found to save: the
    // slot's message may have changed (the AR scene refreshes the slot locks).
    std::vector<EventBinding> onSaveFinished;

    void OnRecordButtonPress(int messageNumber);
    void OnPlayRecordingButtonPress(int messageNumber);
    void EndPlayingSession();
    bool DoesSoundClipExist(int messageno) const;
    void StartRecordingSession();
    void EndRecordingSession();
    void StartRecorder();
    void StopRecorder();

    Routine WaitForRecord();
    // Takes the slot number when it starts, so that a press during the save cannot
    // send the recording to another slot.
    Routine SaveToDevice(int messageNumber);
    Routine WaitForPlayingFinish();

    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    // A recording still running when the manager goes (the scene is left) is ended, unsaved.
    void onDestroy() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<RecordingManager>& t);

private:
    bool microphoneRecording() const;
    InitializeSoundClips::RecordingItem* slot(int messageNumber) const;
};

}  // namespace zk
