/*
 * Runs recording, saving and play-back of slot messages, one at a time. A record press starts the
 * microphone and WaitForRecord; a second press or the time limit leads to EndRecordingSession,
 * which puts the clip into its slot and starts SaveToDevice. A play press starts the audio source
 * and WaitForPlayingFinish. The flags isRecordingSessionActive, isSavingToDevice and isPlaying
 * tell these phases apart, and both timers share timerCounter_s, the slider and the label. The
 * slots themselves belong to InitializeSoundClips.
 */
#include "voice/recording_manager.h"

#include <algorithm>
#include <sstream>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "voice/recording_defines.h"
#include "voice/wav_writer.h"

namespace zk {

Ref<RecordingManager> RecordingManager::instance;

namespace {

Microphone* microphone() { return Services::get<Microphone>(); }

// A float as the log shows it: up to six significant digits (1.0000001 reads "1").
std::string floatText(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Both values are cut to whole seconds, not rounded: 2.9 of 10.5 reads "2/10s".
std::string secondsLabel(float counter, float total, const char* unit) {
    return std::to_string(static_cast<int>(counter)) + "/" + std::to_string(static_cast<int>(total)) + unit;
}

}  // namespace

void RecordingManager::onCreate() { instance = this; }

void RecordingManager::onFirstFrame() {
    initializeSoundClips = InitializeSoundClips::instance.get();
    audioSource = sceneObject().getComponent<AudioSource>();
    std::vector<std::string> devices;
    if (Microphone* mic = microphone()) devices = mic->devices();
    for (const auto& name : devices) log("Microphone Devices Name: " + name);
    // A configured device that is not in the list is replaced by the first one found; with no
    // devices the name stays as it is.
    if (!devices.empty() && std::find(devices.begin(), devices.end(), defaultDevice) == devices.end())
        defaultDevice = devices.front();
    log("Default Microphone Device:" + defaultDevice);
}

void RecordingManager::onFrame() {
    if (!recordingSign) return;
    if (microphoneRecording()) recordingSign->Show(false);
    else recordingSign->Hide(false);
}

void RecordingManager::onDestroy() {
    // Only the microphone is stopped. EndRecordingSession is not called, as it would store the
    // clip and start a save.
    if (!isRecordingSessionActive || !microphoneRecording()) return;
    microphone()->end(defaultDevice);
    log("The recording ends with the scene and is not kept");
}

// No microphone service counts as not recording.
bool RecordingManager::microphoneRecording() const {
    Microphone* mic = microphone();
    return mic && mic->isRecording(defaultDevice);
}

InitializeSoundClips::RecordingItem* RecordingManager::slot(int messageNumber) const {
    return initializeSoundClips ? initializeSoundClips->slot(messageNumber) : nullptr;
}

// Starts when idle and ends when recording. While a save runs, neither branch is taken, so the
// press starts nothing.
void RecordingManager::OnRecordButtonPress(int messageNumber) {
    log("OnRecordButtonPress");
    m_currentMessageNumber = messageNumber;
    if (!microphoneRecording() && !isSavingToDevice) {
        log("Not recording");
        if (audioSource) audioSource->Stop();
        // Both timer routines add to timerCounter_s, so an old one must not run on beside the new
        // WaitForRecord.
        StopAllRoutines();
        StartRecordingSession();
    } else if (microphoneRecording()) {
        log("Currently Recording");
        EndRecordingSession();
    }
}

void RecordingManager::StartRecordingSession() {
    log("mic is STARTing recording for msg no. " + std::to_string(m_currentMessageNumber));
    clipRecorded.reset();
    isRecordingSessionActive = true;
    StartRecorder();
    StartRoutine(WaitForRecord());
    progressSliderLabel->text = "0/" + std::to_string(static_cast<int>(maxRecordingTime)) + " s";
    progressPanel->setActive(true);
}

void RecordingManager::StartRecorder() {
    log("Start Recording");
    Microphone* mic = microphone();
    // Without a microphone tempClip is null. The session still runs its time, and SaveToDevice
    // then ends in its error branch.
    tempClip = mic ? mic->start(defaultDevice, false, static_cast<int>(maxRecordingTime), frequency) : nullptr;
}

Routine RecordingManager::WaitForRecord() {
    log("WaitForRecord");
    timerCounter_s = 0.0f;
    for (;;) {
        if (!(timerCounter_s < maxRecordingTime)) {
            EndRecordingSession();
            co_return;
        }
        // Counted before the wait, so the counter is one step ahead of the time waited. It adds up
        // steps and does not measure the clip.
        timerCounter_s += 0.1f;
        progressorSlider->SetProgress(timerCounter_s / maxRecordingTime);
        progressSliderLabel->text = secondsLabel(timerCounter_s, maxRecordingTime, "s");
        co_await Seconds{0.1};
    }
}

// StopRecorder comes first because it sets clipRecorded, which is stored below. StopAllRoutines
// must come before SaveToDevice is started, or it would stop the save as well.
void RecordingManager::EndRecordingSession() {
    StopRecorder();
    StopAllRoutines();
    progressPanel->setActive(false);
    log("Length of clip recorded " + floatText(timerCounter_s));
    // Ten steps of 0.1f add up to 1.0000001, which passes; nine do not. The tenth step comes after
    // nine waits, about 0.9 s into the session. A shorter recording leaves the slot's earlier clip
    // in place.
    if (timerCounter_s > 1.0f) {
        if (auto* item = slot(m_currentMessageNumber)) {
            item->mainSoundclip = clipRecorded;
            StartRoutine(SaveToDevice(m_currentMessageNumber));
        }
    } else {
        log("Recording was not long enough");
    }
    isRecordingSessionActive = false;
}

void RecordingManager::StopRecorder() {
    log("Stop Recording");
    if (Microphone* mic = microphone()) mic->end(defaultDevice);
    // Only tempClip is dropped after the save, so hasRecordedClip stays true until the next
    // recording starts.
    clipRecorded = tempClip;
}

// The number is a parameter because a press during the save overwrites m_currentMessageNumber.
Routine RecordingManager::SaveToDevice(int messageNumber) {
    log("SaveToDevice");
    savingIndicator->setActive(true);
    // Refuses new recordings and play-back until the end of this routine.
    isSavingToDevice = true;
    // Lets the frame with the indicator finish first; the trimming and writing below run without a
    // pause.
    co_await EndOfFrame{};

    log(RecordingDefines::filePath);
    auto* item = slot(messageNumber);
    if (item && item->mainSoundclip) {
        const std::string fileName = RecordingDefines::filePath + "/msg_" + std::to_string(messageNumber) + ".wav";
        // The trimmed clip replaces the recorded one in the slot, so play-back and file hold the
        // same sound. If nothing is left, the slot becomes empty.
        item->mainSoundclip = SaveWavAudio::TrimSilence(*item->mainSoundclip, 0.0f);
        bool written = true;
        if (!item->mainSoundclip) {
            // Nothing but silence came in: no file is written, so none is announced.
            log("No Mic");
            written = false;
        } else {
            // The writer replaces the file atomically, so a failed save leaves the previous message on disk.
            try {
                SaveWavAudio::Save(fileName, *item->mainSoundclip);
            } catch (const std::exception& e) {
                // The clip stays in its slot, so it can still be played although the file was not
                // written.
                written = false;
                logError("Cannot save " + fileName + ": " + e.what());
            }
        }
        if (lockButton) lockButton->interactable = true;
        if (written) log("Saved" + fileName);
    } else {
        log("Error Saving");
        log(std::to_string(messageNumber));
        if (lockButton) lockButton->interactable = false;
    }
    co_await EndOfFrame{};

    savingIndicator->setActive(false);
    isSavingToDevice = false;
    tempClip.reset();
    // Runs on every path that gets here, also when no file was written. The saving flag is already
    // cleared, so a binding that asks for play-back is not refused because of it.
    const auto finished = onSaveFinished;  // a binding may change the list
    for (const auto& binding : finished) invokeBinding(binding);
}

void RecordingManager::OnPlayRecordingButtonPress(int messageNumber) {
    log("OnPlayRecordingButtonPress");
    m_currentMessageNumber = messageNumber;
    // A press during play-back means stop, whichever slot it came from.
    if (audioSource && audioSource->isPlaying()) {
        EndPlayingSession();
        return;
    }
    if (isSavingToDevice || isRecordingSessionActive) {
        log("Cannot play track, currently recording/saving");
        return;
    }
    if (!audioSource) {
        log("null");
        return;
    }
    auto* item = slot(messageNumber);
    if (!item || !item->mainSoundclip) {
        logError("There is no message in slot " + std::to_string(messageNumber) + " to play");
        return;
    }
    isPlaying = true;
    // Must be set before the routine starts, which takes its length from this clip.
    audioSource->clip = item->mainSoundclip;
    StartRoutine(WaitForPlayingFinish());
    audioSource->pitch = 1.0f;
    audioSource->Play();
    progressSliderLabel->text = "0/" + std::to_string(static_cast<int>(item->mainSoundclip->length())) + "s";
    progressPanel->setActive(true);
}

Routine RecordingManager::WaitForPlayingFinish() {
    log("WaitForPlayingFinish");
    timerCounter_s = 0.0f;
    // Read once, since EndPlayingSession drops the clip. A missing clip gives 0, which ends the
    // loop before the division below.
    const float length = audioSource && audioSource->clip ? audioSource->clip->length() : 0.0f;
    for (;;) {
        if (!(timerCounter_s < length)) {
            EndPlayingSession();
            co_return;
        }
        timerCounter_s += 0.1f;
        progressorSlider->SetProgress(timerCounter_s / length);
        progressSliderLabel->text = secondsLabel(timerCounter_s, length, "s");
        co_await Seconds{0.1};
    }
}

// Called by the timer, by a play press and by scene bindings. Stopping the routines ends
// WaitForPlayingFinish, which would otherwise count on and end a later play-back too early.
void RecordingManager::EndPlayingSession() {
    if (audioSource) {
        audioSource->Stop();
        audioSource->clip.reset();
    }
    isPlaying = false;
    progressPanel->setActive(false);
    log("EndPlayingSession");
    StopAllRoutines();
}

// The same range test as slot(), but without its error line, because PlayEvent::onFrame asks every
// frame.
bool RecordingManager::DoesSoundClipExist(int messageno) const {
    if (!initializeSoundClips || messageno < 0 ||
        static_cast<std::size_t>(messageno) >= initializeSoundClips->recordingItems.size())
        return false;
    return initializeSoundClips->recordingItems[static_cast<std::size_t>(messageno)].mainSoundclip != nullptr;
}

// Reports the first onSaveFinished binding that fails, as "onSaveFinished[0]: " and the problem;
// an empty string means that none did.
std::string RecordingManager::validateLoaded() const {
    for (std::size_t i = 0; i < onSaveFinished.size(); ++i)
        if (auto problem = checkBinding(onSaveFinished[i]); !problem.empty())
            return "onSaveFinished[" + std::to_string(i) + "]: " + problem;
    return {};
}

void RecordingManager::describe(TypeBuilder<RecordingManager>& t) {
    t.field("frequency", &RecordingManager::frequency)
        .field("maxRecordingTime", &RecordingManager::maxRecordingTime)
        .field("m_currentMessageNumber", &RecordingManager::m_currentMessageNumber)
        .field("isPlaying", &RecordingManager::isPlaying)
        .field("isSavingToDevice", &RecordingManager::isSavingToDevice)
        .field("isRecordingSessionActive", &RecordingManager::isRecordingSessionActive)
        .field("recordingSign", &RecordingManager::recordingSign)
        .field("progressorSlider", &RecordingManager::progressorSlider)
        .field("progressSliderLabel", &RecordingManager::progressSliderLabel)
        .field("timerCounter_s", &RecordingManager::timerCounter_s)
        .field("savingIndicator", &RecordingManager::savingIndicator)
        .field("progressPanel", &RecordingManager::progressPanel)
        .field("lockButton", &RecordingManager::lockButton)
        .field("defaultDevice", &RecordingManager::defaultDevice)
        .field("onSaveFinished", &RecordingManager::onSaveFinished)
        .property<bool>("hasRecordedClip", [](const RecordingManager& m) { return m.clipRecorded != nullptr; }, nullptr)
        .op("OnRecordButtonPress", &RecordingManager::OnRecordButtonPress)
        .op("OnPlayRecordingButtonPress", &RecordingManager::OnPlayRecordingButtonPress)
        .op("EndPlayingSession", &RecordingManager::EndPlayingSession);
}

}  // namespace zk
