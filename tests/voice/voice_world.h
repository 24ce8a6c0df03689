/*
 * Gives the voice tests a complete but isolated runtime: every test gets its own temporary folder,
 * type registry, services and world, driven by a fixed 1/60 s clock. VoiceWorld sets this up and
 * takes it down; VoiceScene adds the objects of the voice screen through build(), which a test
 * calls before it steps the world. Nothing advances by itself: each step of the world also moves
 * the virtual microphone forward. The free functions make tones, clips and WAV files to feed in,
 * and read saved files back.
 */
#pragma once
// A World with the voice-message components, a virtual microphone and output,
// an encrypted PrefStore and a fresh data folder, for the voice tests.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_source.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"
#include "voice/initialize_sound_clips.h"
#include "voice/play_event.h"
#include "voice/record_event.h"
#include "voice/recording_defines.h"
#include "voice/recording_manager.h"
#include "voice/register.h"
#include "voice/wav_writer.h"

namespace zk::test {

// A 440 Hz tone. The length is cut to whole samples, so 0.25 s at 22050 Hz gives 5512 values
// rather than 5512.5. The first value is 0, because the sine starts at phase zero.
inline std::vector<float> sine(double seconds, int rate, float amplitude = 0.5f) {
    std::vector<float> v(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
    return v;
}

// Writes mono 16-bit PCM through libsndfile, not through the project's own writer, so loading
// tests do not depend on that writer. The parent folder is created when needed.
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& values, int rate) {
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::filesystem::create_directories(path.parent_path());
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed open returns no handle, so the error text is asked for with a null one.
    if (!file) throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
    sf_writef_float(file, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(file);
}

// Frames and rate of a WAV file as libsndfile reads it; frames -1 when it cannot open it.
struct WavInfo {
    long frames = -1;
    int rate = 0;
    int channels = 0;
    std::vector<float> values;
};
inline WavInfo readWav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    WavInfo out;
    if (!file) return out;
    out.frames = static_cast<long>(info.frames);
    out.rate = info.samplerate;
    out.channels = info.channels;
    // Values are interleaved, so the buffer needs frames times channels, while sf_readf_float
    // below counts in frames.
    out.values.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, out.values.data(), info.frames);
    sf_close(file);
    return out;
}

inline std::shared_ptr<AudioClip> clipOf(const std::vector<float>& values, int rate = 44100) {
    auto clip = AudioClip::create("clip", values.size(), 1, rate);
    clip->setData(values.data(), values.size(), 0);
    return clip;
}

// Members are destroyed in reverse order of declaration: the temporary folder comes first so that
// it outlives all the others, and the registry outlives the world built on it.
class VoiceWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // Services are global to the process, so whatever an earlier test registered is dropped
        // first.
        Services::clear();
        setFolders(Folders::underRoot(dir.path(), dir.path() / "readonly"));
        // The folders must exist before the preference store is opened in one of them below.
        ASSERT_TRUE(folders().createWritable());
        SaveWavAudio::setPersistentDataPath(folders().persistentData.string());
        // The component types are registered before the world is built and before add() describes
        // any component.
        register_ui(registry);
        register_audio_source(registry);
        register_voice(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(1.0 / 60.0));
        installAudioOutput(*world);
        prefs = std::shared_ptr<PrefStore>(PrefStore::open(folders().persistentData));
        ASSERT_TRUE(prefs);
        Services::set<PrefStore>(prefs);
        useMicrophone({"Built-in Microphone"}, std::nullopt);
        // The microphone is looked up again on every frame, so one installed later by
        // useMicrophone() is advanced from the next frame on.
        world->addFrameStartListener([w = world.get()] {
            if (auto* m = Services::get<Microphone>()) m->advance(w->time().deltaTime);
        });
        scene = &world->createScene("Voice");
    }
    void TearDown() override {
        // The world goes first, so that components still find the services while they are being
        // destroyed.
        world.reset();
        Services::clear();
    }

    void useMicrophone(std::vector<std::string> names, std::optional<std::string> wav) {
        mic = std::make_shared<VirtualMicrophone>(std::move(names), std::move(wav));
        Services::set<Microphone>(mic);
    }

    // Reuses an object that already has this name, so repeated calls stack several components on
    // one object, as build() does for a button with its event and image.
    template <class T>
    T* add(const std::string& objectName) {
        SceneObject* o = world->findByPath(objectName);
        if (!o) o = &world->createObject(objectName, scene);
        auto* c = o->addComponent<T>();
        registry.describe(*c);
        return c;
    }

    std::filesystem::path recordings() const { return folders().persistentData / "Recordings"; }

    TempDir dir;
    LogCapture logs;
    TypeRegistry registry;
    std::unique_ptr<World> world;
    std::shared_ptr<PrefStore> prefs;
    std::shared_ptr<VirtualMicrophone> mic;
    // Points into the world and is no longer valid once TearDown() has reset it.
    Scene* scene = nullptr;
};

// The voice scene in code: the recordings folder, a slot library of `slots` slots,
// the manager with its audio source and progress UI, and record/play controls per slot.
class VoiceScene : public VoiceWorld {
protected:
    void build(int slots) {
        add<RecordingDefines>("Defines");
        library = add<InitializeSoundClips>("Library");
        library->numberOfMessages = slots;
        // One entry more than there are slots, because slot n is stored at index n and index 0
        // stays unused.
        library->recordingItems.resize(static_cast<std::size_t>(slots) + 1);
        // The audio source sits on the same object as the manager added next.
        add<AudioSource>("Manager");
        manager = add<RecordingManager>("Manager");
        manager->recordingSign = add<View>("RecordingSign");
        manager->progressorSlider = add<ProgressBar>("Progress");
        manager->progressSliderLabel = add<Text>("Label");
        manager->savingIndicator = &world->createObject("Saving", scene);
        manager->progressPanel = &world->createObject("Panel", scene);
        manager->lockButton = add<Button>("Lock");
        for (int i = 1; i <= slots; ++i) {
            std::string n = std::to_string(i);
            add<Button>("Record" + n);
            add<RecordEvent>("Record" + n)->messageNumber = i;
            add<Button>("Play" + n);
            auto* play = add<PlayEvent>("Play" + n);
            play->messageNumber = i;
            play->buttonImage = add<Image>("Play" + n);
            // The tests tell the two icons apart by these sprite names.
            play->playIcon = std::make_shared<Sprite>(Sprite{"play", "", "", 0, 0});
            play->stopIcon = std::make_shared<Sprite>(Sprite{"stop", "", "", 0, 0});
        }
    }
    // Returns a null pointer for an empty slot. The index is not checked, so n must lie between 0
    // and the number of slots.
    std::shared_ptr<AudioClip> slotClip(int n) { return library->recordingItems[static_cast<std::size_t>(n)].mainSoundclip; }
    Button* button(const std::string& path) { return world->findByPath(path)->getComponent<Button>(); }
    std::string label() { return manager->progressSliderLabel->text; }
    // Steps frames until the recording counter has made `passes` passes (or the session ended).
    void recordPasses(int passes) {
        while (manager->isRecordingSessionActive && manager->timerCounter_s < passes * 0.1f - 0.05f) world->step();
    }

    // Both pointers are null until build() has run, and the helpers above rely on them.
    InitializeSoundClips* library = nullptr;
    RecordingManager* manager = nullptr;
};

}  // namespace zk::test
