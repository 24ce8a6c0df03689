/*
 * Advances keyframe animation for two components and registers their types and loaders. In its
 * sampling hook each component moves its own clocks on by the frame's deltaTime, turns them into a
 * clip time by its loop or wrap rules, and passes that to a ClipBinding, which writes the values
 * onto the objects. Play writes to no object: it picks the state or clip and resets the clocks,
 * and the pose follows at the next sampling. The Animator also keeps a rest pose that it puts back
 * after a state switch; the legacy component has none. Clip fields pass through one codec, in
 * scenes and controller files alike.
 */
#include "platform/animation.h"

#include "platform/animation/model.h"

#include <cmath>
#include <stdexcept>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- clip fields

Json Codec<std::shared_ptr<KeyframeClip>>::write(const std::shared_ptr<KeyframeClip>& v, const CodecContext& ctx) {
    // A null clip is written as JSON null, before the context is asked about it.
    if (!v) return nullptr;
    // A clip from a file is named by its path; one written inline is written out whole.
    Json named = ctx.describeAsset ? ctx.describeAsset(v.get()) : Json(nullptr);
    return named.is_null() ? v->toJson() : named;
}

void Codec<std::shared_ptr<KeyframeClip>>::read(std::shared_ptr<KeyframeClip>& v, const Json& j, const CodecContext& ctx) {
    // The "channels" key alone decides the form: with it the object is parsed in place, without it
    // the value goes on as an asset reference. v is assigned only after a successful parse, so a
    // bad inline clip leaves the old value.
    if (j.is_object() && j.contains("channels")) {
        try {
            v = KeyframeClip::fromJson(j, "clip");
        } catch (const std::runtime_error& e) {
            // The parser throws runtime_error; it is turned into FieldError, the type that the
            // controller loader below catches around its field reading.
            throw FieldError(e.what());
        }
        return;
    }
    readAssetReference(v, j, ctx, "a clip (an object with \"channels\") or an asset path");
}

// ---- Animator

const std::vector<AnimatorLayer>& Animator::graph() const {
    // The function returns a reference, so the case with neither layers nor a controller needs an
    // empty list that outlives the call.
    static const std::vector<AnimatorLayer> none;
    // The Animator's own layers replace the controller's as a whole; the two lists are never
    // merged.
    if (!layers.empty()) return layers;
    return controller ? controller->layers : none;
}

// Keeps one LayerRun per layer of the graph. It is const and fills the mutable runs_, so that
// getters work even before onCreate has run. When the layer count differs, every layer is set up
// afresh: clocks at 0, bindings empty, default states chosen.
void Animator::ensureRuns() const {
    const auto& g = graph();
    if (runs_.size() == g.size()) return;
    runs_.assign(g.size(), LayerRun{});
    for (std::size_t i = 0; i < g.size(); ++i) {
        const auto& states = g[i].states;
        // A layer without states keeps state -1, which the getters and the sampling test before
        // they use it as an index.
        if (states.empty()) continue;
        // The first state stands unless the loop below finds the named default.
        runs_[i].state = 0;
        for (std::size_t s = 0; s < states.size(); ++s)
            if (!g[i].defaultState.empty() && states[s].name == g[i].defaultState) runs_[i].state = static_cast<int>(s);
    }
}

// Searches the layers in order and stops at the first match, so of two layers with a state of the
// same name only the earlier one switches. The other layers keep their states and clocks.
void Animator::Play(const std::string& state) {
    ensureRuns();
    const auto& g = graph();
    for (std::size_t l = 0; l < g.size(); ++l) {
        const auto& states = g[l].states;
        for (std::size_t s = 0; s < states.size(); ++s) {
            if (states[s].name != state) continue;
            // Noted even when the state is already playing, so lastPlayed() follows the latest
            // successful request and not only real switches.
            lastPlayed_ = state;
            if (runs_[l].state != static_cast<int>(s)) {
                runs_[l].state = static_cast<int>(s);
                runs_[l].time = 0.0;
                runs_[l].elapsed = 0.0;
                // The rest pose is not put back here but at the next sampling, so several switches
                // before that frame cost one restore.
                restoreRest_ = true;
                ++starts_;
            }
            return;
        }
    }
    logError("Animator on \"" + sceneObject().path() + "\" has no state \"" + state + "\"");
}

std::string Animator::currentState(std::size_t layer) const {
    ensureRuns();
    if (layer >= runs_.size() || runs_[layer].state < 0) return {};
    return graph()[layer].states[static_cast<std::size_t>(runs_[layer].state)].name;
}

// This is the clock wrapped or held by the state's duration, not the time at which a looping clip
// is sampled. A layer out of range gives 0.
double Animator::stateTime(std::size_t layer) const {
    ensureRuns();
    return layer < runs_.size() ? runs_[layer].time : 0.0;
}

std::string Animator::lastPlayed() const { return lastPlayed_.empty() ? currentState(0) : lastPlayed_; }

bool Animator::hasState(const std::string& state) const {
    for (auto& l : graph())
        for (auto& s : l.states)
            if (s.name == state) return true;
    return false;
}

void Animator::onCreate() { ensureRuns(); }

void Animator::onSampleAnimation() {
    ensureRuns();
    const auto& g = graph();
    // Both speeds multiply: with a deltaTime of 0.02, an Animator speed of 2 and a state speed of
    // 0.5, the state's step is 0.04 * 0.5 = 0.02 seconds.
    const double dt = world().time().deltaTime * speed;
    if (restoreRest_) {
        // What the states before animated goes back to rest; the new states write over it below.
        restoreRest_ = false;
        // This must come before the layers are applied. Layers that did not switch write their
        // values again in the loop below, so only properties that no current clip animates stay at
        // rest.
        rest_.restore();
    }
    // Layers in order: a later layer's channels override an earlier one's.
    for (std::size_t l = 0; l < runs_.size(); ++l) {
        auto& run = runs_[l];
        if (run.state < 0) continue;
        const auto& info = g[l].states[static_cast<std::size_t>(run.state)];
        // A state's clock runs from the moment it is played: in the frame of Play it has
        // advanced by that frame's time, as in every frame after.
        const double step = dt * info.speed;
        run.elapsed += step;
        run.time += step;
        // With a duration of 2, a time of 2.25 becomes 0.25 in a looping state and 2 in one that
        // does not loop. The zero case comes first because fmod by 0 gives NaN.
        if (info.duration <= 0.0f) run.time = 0.0;
        else if (info.loop) run.time = std::fmod(run.time, static_cast<double>(info.duration));
        else if (run.time > info.duration) run.time = info.duration;
        // With a negative speed the time would drop below 0; it is held at the start.
        if (run.time < 0.0) run.time = 0.0;
        // Tested after the clocks have moved, so a state without a clip still keeps time for
        // stateTime().
        if (!info.keyframes) continue;
        const double clipLength = info.keyframes->length;
        double at = run.time;
        // A looping clip runs on elapsed, so the state's wrap does not cut it short. With a
        // duration of 1 and a clip of 0.75, an elapsed time of 1.25 gives run.time 0.25 but
        // samples the clip at 0.5.
        if (info.loop && clipLength > 0.0) at = std::fmod(std::max(0.0, run.elapsed), clipLength);
        // Each layer has its own binding, while rest_ is shared: whichever layer binds a property
        // first records its value.
        run.binding.apply(info.keyframes, sceneObject(), static_cast<float>(at), &rest_);
    }
}

// Returns the first problem found, or an empty string when there is none. It checks the graph in
// use, so the controller's layers are covered when the Animator has none of its own. A duration of
// 0 passes; the sampling then holds the state's time at 0.
std::string Animator::validateLoaded() const {
    for (auto& l : graph()) {
        for (std::size_t i = 0; i < l.states.size(); ++i) {
            if (l.states[i].name.empty()) return "a state of layer \"" + l.name + "\" has no name";
            if (l.states[i].duration < 0.0f) return "state \"" + l.states[i].name + "\" has a negative duration";
        }
        if (!l.defaultState.empty()) {
            bool found = false;
            for (auto& s : l.states) found = found || s.name == l.defaultState;
            if (!found) return "the default state \"" + l.defaultState + "\" of layer \"" + l.name + "\" is not one of its states";
        }
    }
    return {};
}

void Animator::describe(TypeBuilder<Animator>& t) {
    // "state" reports the last state asked for, which may belong to a later layer, while "states"
    // lists the current state of each layer, with "" for a layer that has none.
    t.field("controller", &Animator::controller)
        .field("layers", &Animator::layers)
        .field("speed", &Animator::speed)
        .property<std::string>("state", [](const Animator& a) { return a.lastPlayed(); }, nullptr)
        .property<std::vector<std::string>>("states",
                                            [](const Animator& a) {
                                                std::vector<std::string> out;
                                                for (std::size_t i = 0; i < a.layerCount(); ++i) out.push_back(a.currentState(i));
                                                return out;
                                            },
                                            nullptr)
        .property<double>("stateTime", [](const Animator& a) { return a.stateTime(0); }, nullptr)
        .property<int>("startCount", [](const Animator& a) { return a.startCount(); }, nullptr)
        .op("Play", &Animator::PlayByName);
}

// ---- LegacyAnimation

void LegacyAnimation::start(const AnimationClip& c) {
    playing_ = true;
    playingName_ = c.name;
    playingLength_ = c.length;
    playingWrap_ = c.effectiveWrapMode();
    playingKeys_ = c.keyframes;
    time_ = 0.0;
    elapsed_ = 0.0;
}

void LegacyAnimation::Play() {
    // An empty name is how an unset current clip is recognised, here and in onCreate.
    if (clip.name.empty()) {
        logError("Animation on \"" + sceneObject().path() + "\" has no clip to play");
        return;
    }
    start(clip);
}

bool LegacyAnimation::Play(const std::string& name) {
    // The list is searched before the current clip, so a listed clip wins over a current clip of
    // the same name.
    for (auto& c : clips)
        if (c.name == name) {
            start(c);
            return true;
        }
    // The test for an empty name keeps Play("") from matching a current clip that was never set.
    if (clip.name == name && !name.empty()) {
        start(clip);
        return true;
    }
    logError("Animation on \"" + sceneObject().path() + "\" has no clip \"" + name + "\"");
    return false;
}

void LegacyAnimation::Stop() {
    // The objects keep the pose they have; only the clock stops.
    playing_ = false;
    // elapsed_ and the clip's name are left alone; start() resets both when something plays again.
    time_ = 0.0;
}

void LegacyAnimation::onCreate() {
    if (playAutomatically && !clip.name.empty()) start(clip);
}

// PingPong folds elapsed_ over a period of twice the length. With a length of 2, an elapsed time
// of 3 gives 4 - 3 = 1 on the way back, and 5 gives phase 1 on the next way out.
double LegacyAnimation::clipTime() const {
    if (playingWrap_ != AnimationClip::WrapMode::PingPong || playingLength_ <= 0.0f) return time_;
    const double len = playingLength_;
    const double phase = std::fmod(elapsed_, 2.0 * len);
    return phase <= len ? phase : 2.0 * len - phase;
}

void LegacyAnimation::onSampleAnimation() {
    using WrapMode = AnimationClip::WrapMode;
    if (!playing_) return;
    {
        // As the Animator's: the clip's clock has advanced by the frame's time in the frame of Play.
        const double dt = world().time().deltaTime;
        elapsed_ += dt;
        time_ += dt;
        const double len = playingLength_;
        if (len <= 0.0) {
            // A clip without length stays at 0 and, played Once, ends in its first frame, after
            // the pose below has been written.
            time_ = 0.0;
            if (playingWrap_ == WrapMode::Once) playing_ = false;
        } else if (playingWrap_ == WrapMode::Loop) {
            time_ = std::fmod(time_, len);
        } else if (playingWrap_ == WrapMode::PingPong) {
            // Replaces the sum made above: the folded time cannot be added to, so it is worked out
            // anew from elapsed_ each frame.
            time_ = clipTime();
        } else if (time_ >= len) {
            time_ = len;
            // Once stops here; ClampForever goes on playing the last pose.
            if (playingWrap_ == WrapMode::Once) playing_ = false;
        }
    }
    // Reached even when playing_ has just turned false, so the frame that ends a Once clip still
    // writes the pose at its end.
    if (playingKeys_) {
        double at = time_;
        // The keys may be shorter than the clip: a looping clip repeats them.
        const double keysLength = playingKeys_->length;
        // With a length of 2 and keys of 0.75, an elapsed time of 2.5 gives time_ 0.5 but samples
        // the keys at 0.25.
        if (playingWrap_ == WrapMode::Loop && keysLength > 0.0) at = std::fmod(elapsed_, keysLength);
        // No rest pose is passed, so what an earlier clip wrote stays until something else
        // overwrites it.
        binding_.apply(playingKeys_, sceneObject(), static_cast<float>(at));
    }
}

void LegacyAnimation::describe(TypeBuilder<LegacyAnimation>& t) {
    // Play is overloaded here, so its address alone would be ambiguous; PlayByName has a single
    // signature and drops the bool result.
    t.field("clips", &LegacyAnimation::clips)
        .field("clip", &LegacyAnimation::clip)
        .field("playAutomatically", &LegacyAnimation::playAutomatically)
        .property<bool>("playing", [](const LegacyAnimation& a) { return a.isPlaying(); }, nullptr)
        .property<std::string>("playingClip", [](const LegacyAnimation& a) { return a.playingClip(); }, nullptr)
        .property<double>("time", [](const LegacyAnimation& a) { return a.time(); }, nullptr)
        .op("Play", &LegacyAnimation::PlayByName)
        .op("Stop", &LegacyAnimation::Stop);
}

void register_animation(TypeRegistry& r) {
    r.asset<KeyframeClip>("KeyframeClip", [](const std::string& bytes, const std::string& path) {
        return KeyframeClip::parse(bytes, path);
    });
    r.record<AnimatorStateInfo>("AnimatorState")
        .field("name", &AnimatorStateInfo::name)
        .field("duration", &AnimatorStateInfo::duration)
        .field("loop", &AnimatorStateInfo::loop)
        .field("speed", &AnimatorStateInfo::speed)
        .field("keyframes", &AnimatorStateInfo::keyframes);
    r.record<AnimatorLayer>("AnimatorLayer")
        .field("name", &AnimatorLayer::name)
        .field("states", &AnimatorLayer::states)
        .field("defaultState", &AnimatorLayer::defaultState);
    r.enumeration<AnimationClip::WrapMode>("WrapMode", {{"Default", AnimationClip::WrapMode::Default},
                                                        {"Once", AnimationClip::WrapMode::Once},
                                                        {"Loop", AnimationClip::WrapMode::Loop},
                                                        {"PingPong", AnimationClip::WrapMode::PingPong},
                                                        {"ClampForever", AnimationClip::WrapMode::ClampForever}});
    r.record<AnimationClip>("AnimationClip")
        .field("name", &AnimationClip::name)
        .field("length", &AnimationClip::length)
        .field("loop", &AnimationClip::loop)
        .field("wrapMode", &AnimationClip::wrapMode)
        .field("keyframes", &AnimationClip::keyframes);
    // The loader below keeps this pointer, so the registry must stay alive and in place for as
    // long as controllers can be loaded.
    const TypeRegistry* reg = &r;
    r.assetWithSource<AnimatorController>("AnimatorController", [reg](const std::string& bytes, const std::string& path,
                                                                      const std::shared_ptr<AssetSource>& source) {
        // Parsing without exceptions yields a discarded value for bad JSON, so broken text and a
        // wrong shape end in the same error.
        Json doc = Json::parse(bytes, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("layers"))
            throw std::runtime_error("an animator controller is a JSON object with \"layers\"");
        auto c = std::make_shared<AnimatorController>();
        c->name = path;
        CodecContext ctx = defaultCodecContext(*reg);
        // Clips that the controller names by path come from the same source as the controller.
        ctx.loadAsset = [source](std::type_index type, const std::string& clipPath) -> std::shared_ptr<void> {
            if (type != std::type_index(typeid(KeyframeClip))) throw FieldError("a controller names only clips");
            // A controller without a source and a path that cannot be read both end as "no clip".
            auto bytes = source ? source->read(clipPath) : std::nullopt;
            if (!bytes) throw FieldError("no clip \"" + clipPath + "\"");
            try {
                return KeyframeClip::parse(*bytes, clipPath);
            } catch (const std::runtime_error& e) {
                throw FieldError(e.what());
            }
        };
        try {
            Codec<std::vector<AnimatorLayer>>::read(c->layers, doc["layers"], ctx);
        } catch (const FieldError& e) {
            // Field errors leave the loader as runtime_error, with the field's name in front.
            throw std::runtime_error(std::string("layers: ") + e.what());
        }
        return c;
    });
    r.add<Animator>("Animator");
    r.add<LegacyAnimation>("Animation");
    register_model(r);
}

}  // namespace zk
