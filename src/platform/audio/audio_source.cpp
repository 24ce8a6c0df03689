/*
 * Connects the AudioSource component to a Voice, and decodes sound bytes into clips for the asset
 * loader. The component's fields are the wanted settings, and applySettings() carries them to the
 * voice. The voice is made on first need by voice(), which also installs an output if none is
 * registered. decodeAudioClip() lets libsndfile read from a string through the mem* callbacks, and
 * register_audio_source() wraps it as the AudioClip loader. installAudioOutput() sets the output
 * service and steps it at the start of each frame.
 */
#include "platform/audio_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <sndfile.h>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/world.h"

namespace zk {

// ---- AudioSource

Voice& AudioSource::voice() {
    if (!voice_) {
        auto* output = Services::get<AudioOutput>();
        if (!output) {
            // No host set one up (a bare test World): a silent output keeps the calls harmless.
            Services::set<AudioOutput>(std::shared_ptr<AudioOutput>(createAudioOutput(false)));
            output = Services::get<AudioOutput>();
        }
        voice_ = output->createVoice();
        applySettings();
    }
    return *voice_;
}

// Needs voice_ to be set, so callers go through voice() first. Play() and PlayOneShot() call it
// again so that fields changed since the voice was made take effect.
void AudioSource::applySettings() {
    voice_->setVolume(volume);
    voice_->setPitch(pitch);
    voice_->setLoop(loop);
}

void AudioSource::Play() {
    Voice& v = voice();
    applySettings();
    // setClip() stops and rewinds the voice, so it is called only for a different clip; play()
    // starts from the beginning either way.
    if (v.clip() != clip) v.setClip(clip);
    v.play();
    ++plays_;
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> oneShot, float volumeScale) {
    Voice& v = voice();
    applySettings();
    // Copied before the move below empties oneShot.
    lastOneShot_ = oneShot;
    lastOneShotScale_ = volumeScale;
    ++oneShots_;
    v.playOneShot(std::move(oneShot), volumeScale);
}

// Goes through voice(), so pausing a source that never played creates its voice; Stop(),
// isPlaying() and time() treat a missing voice as silent instead.
void AudioSource::Pause() { voice().pause(); }
void AudioSource::UnPause() { voice().unpause(); }
void AudioSource::Stop() {
    if (voice_) voice_->stop();
}
bool AudioSource::isPlaying() const { return voice_ && voice_->isPlaying(); }
double AudioSource::time() const { return voice_ ? voice_->time() : 0.0; }

void AudioSource::onCreate() {
    if (playOnAwake && clip) Play();
}

// Stop() rewinds and drops the one-shots, so no position is left to resume from.
void AudioSource::onDisable() { Stop(); }
void AudioSource::onDestroy() {
    Stop();
    // Letting go of the voice allows the output's weak entry for it to expire.
    voice_.reset();
}

void AudioSource::describe(TypeBuilder<AudioSource>& t) {
    // register_audio_source() later replaces the getter of the "clip" field.
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .property<bool>("playing", [](const AudioSource& s) { return s.isPlaying(); }, nullptr)
        .property<double>("time", [](const AudioSource& s) { return s.time(); }, nullptr)
        .property<std::string>("lastOneShotClip", [](const AudioSource& s) { return s.lastOneShotClip() ? s.lastOneShotClip()->name() : std::string(); }, nullptr)
        .property<float>("lastOneShotVolumeScale", [](const AudioSource& s) { return s.lastOneShotVolumeScale(); }, nullptr)
        .property<int>("oneShotCount", [](const AudioSource& s) { return s.oneShotCount(); }, nullptr)
        .property<int>("playCount", [](const AudioSource& s) { return s.playCount(); }, nullptr)
        .op("Play", &AudioSource::Play)
        .op("Pause", &AudioSource::Pause)
        .op("UnPause", &AudioSource::UnPause)
        .op("Stop", &AudioSource::Stop);
}

// ---- decoding from memory

namespace {
// A read position over a borrowed string, which must outlive the SNDFILE opened on it. pos stays
// between 0 and the size, since memSeek() clamps and memRead() stops at the end.
struct MemoryFile {
    const std::string* bytes;
    sf_count_t pos = 0;
};
sf_count_t memLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size()); }
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t size = static_cast<sf_count_t>(f->bytes->size());
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : size;
    // In 100 bytes, SEEK_END with -10 gives 90 and SEEK_SET with 500 gives 100.
    f->pos = std::clamp<sf_count_t>(base + offset, 0, size);
    return f->pos;
}
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // With 10 bytes left, a request for 64 returns 10 and the next returns 0, which means the end
    // of the file.
    sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(f->bytes->size()) - f->pos);
    if (n <= 0) return 0;
    std::memcpy(ptr, f->bytes->data() + f->pos, static_cast<std::size_t>(n));
    f->pos += n;
    return n;
}
// Fills the write slot of SF_VIRTUAL_IO; the file is opened with SFM_READ only.
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }
}  // namespace

std::shared_ptr<AudioClip> decodeAudioClip(const std::string& bytes, const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
        if (error) *error = why;
        return nullptr;
    };
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    MemoryFile file{&bytes};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    // There is no handle to ask after a failed open, so sf_strerror(nullptr) gives the reason.
    if (!sf) return fail(std::string("not a sound file: ") + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(sf);
        return fail("bad channel count or sample rate");
    }
    // Read in blocks to the end rather than trusting the header's frame count.
    std::vector<float> values;
    std::vector<float> block(static_cast<std::size_t>(16384) * info.channels);
    for (;;) {
        // sf_readf_float counts frames, so the block holds channels times as many floats: a last
        // read of 100 stereo frames appends 200 values.
        sf_count_t got = sf_readf_float(sf, block.data(), 16384);
        if (got <= 0) break;
        values.insert(values.end(), block.begin(), block.begin() + got * info.channels);
    }
    // A read of 0 can mean the end or a decoding error, so the error is asked for afterwards, and
    // its text copied, while the handle is still open. On an error the blocks already read are
    // dropped.
    int err = sf_error(sf);
    std::string errText = err ? sf_strerror(sf) : "";
    sf_close(sf);
    if (err) return fail("cannot decode: " + errText);
    std::size_t frames = values.size() / static_cast<std::size_t>(info.channels);
    if (frames == 0) return fail("the file holds no audio");
    auto clip = AudioClip::create(name, frames, info.channels, info.samplerate);
    if (!clip || !clip->setData(values.data(), values.size(), 0)) return fail("cannot hold the samples");
    return clip;
}

void register_audio_source(TypeRegistry& r) {
    r.asset<AudioClip>("AudioClip", [](const std::string& bytes, const std::string& path) {
        auto slash = path.find_last_of('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // "sfx/jump.wav" becomes "jump"; a name such as ".wav" stays whole, since its only dot is
        // at 0.
        if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        std::string error;
        auto clip = decodeAudioClip(bytes, name, &error);
        // The loader returns only a clip, so the reason for a failure travels as an exception.
        if (!clip) throw std::runtime_error(error);
        return clip;
    });
    r.add<AudioSource>("AudioSource");
    // "clip" is set as an asset, but reads back as the clip's name: clips made at run time
    // (loaded message files, recordings) have no asset path to show.
    for (auto& f : r.infoForBuilder(std::type_index(typeid(AudioSource)), "AudioSource").fields) {
        if (f.name != "clip") continue;
        // The cast holds because this getter is put only on a field of AudioSource.
        f.get = [](const Component& c, const CodecContext&) -> Json {
            const auto& clip = static_cast<const AudioSource&>(c).clip;
            return clip ? Json(clip->name()) : Json(nullptr);
        };
    }
}

void installAudioOutput(World& world, bool wantDevice) {
    // An output that is already registered stays, and wantDevice is then ignored.
    if (!Services::get<AudioOutput>()) Services::set<AudioOutput>(std::shared_ptr<AudioOutput>(createAudioOutput(wantDevice)));
    World* w = &world;
    // The listener looks the output up each frame instead of keeping a pointer, so it follows a
    // later change of the service. Each call adds another listener, so call this once per world.
    world.addFrameStartListener([w] {
        // The device output moves by its own clock; advance() is a no-op there.
        if (auto* out = Services::get<AudioOutput>()) out->advance(w->time().deltaTime);
    });
}

}  // namespace zk
