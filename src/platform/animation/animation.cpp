#include "platform/animation.h"

#include <cmath>
#include <stdexcept>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- Animator

const std::vector<AnimatorLayer>& Animator::graph() const {
    static const std::vector<AnimatorLayer> none;
    if (!layers.empty()) return layers;
    return controller ? controller->layers : none;
}

void Animator::ensureRuns() const {
    const auto& g = graph();
    if (runs_.size() == g.size()) return;
    runs_.assign(g.size(), LayerRun{});
    for (std::size_t i = 0; i < g.size(); ++i) {
        const auto& states = g[i].states;
        if (states.empty()) continue;
        runs_[i].state = 0;
        for (std::size_t s = 0; s < states.size(); ++s)
            if (!g[i].defaultState.empty() && states[s].name == g[i].defaultState) runs_[i].state = static_cast<int>(s);
    }
}

void Animator::Play(const std::string& state) {
    ensureRuns();
    const auto& g = graph();
    for (std::size_t l = 0; l < g.size(); ++l) {
        const auto& states = g[l].states;
        for (std::size_t s = 0; s < states.size(); ++s) {
            if (states[s].name != state) continue;
            lastPlayed_ = state;
            if (runs_[l].state != static_cast<int>(s)) {
                runs_[l].state = static_cast<int>(s);
                runs_[l].time = 0.0;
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

void Animator::onFrame() {
    ensureRuns();
    const auto& g = graph();
    const double dt = world().time().deltaTime * speed;
    for (std::size_t l = 0; l < runs_.size(); ++l) {
        auto& run = runs_[l];
        if (run.state < 0) continue;
        const auto& info = g[l].states[static_cast<std::size_t>(run.state)];
        run.time += dt;
        if (info.duration <= 0.0f) run.time = 0.0;
        else if (info.loop) run.time = std::fmod(run.time, static_cast<double>(info.duration));
        else if (run.time > info.duration) run.time = info.duration;
    }
}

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
    playingLoop_ = c.loop;
    time_ = 0.0;
}

void LegacyAnimation::Play() {
    if (clip.name.empty()) {
        logError("Animation on \"" + sceneObject().path() + "\" has no clip to play");
        return;
    }
    start(clip);
}

bool LegacyAnimation::Play(const std::string& name) {
    for (auto& c : clips)
        if (c.name == name) {
            start(c);
            return true;
        }
    if (clip.name == name && !name.empty()) {
        start(clip);
        return true;
    }
    logError("Animation on \"" + sceneObject().path() + "\" has no clip \"" + name + "\"");
    return false;
}

void LegacyAnimation::Stop() {
    playing_ = false;
    time_ = 0.0;
}

void LegacyAnimation::onCreate() {
    if (playAutomatically && !clip.name.empty()) start(clip);
}

void LegacyAnimation::onFrame() {
    if (!playing_) return;
    time_ += world().time().deltaTime;
    if (playingLoop_ && playingLength_ > 0.0f) {
        time_ = std::fmod(time_, static_cast<double>(playingLength_));
    } else if (time_ >= playingLength_) {
        time_ = playingLength_;
        playing_ = false;
    }
}

void LegacyAnimation::describe(TypeBuilder<LegacyAnimation>& t) {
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
    r.record<AnimatorStateInfo>("AnimatorState")
        .field("name", &AnimatorStateInfo::name)
        .field("duration", &AnimatorStateInfo::duration)
        .field("loop", &AnimatorStateInfo::loop);
    r.record<AnimatorLayer>("AnimatorLayer")
        .field("name", &AnimatorLayer::name)
        .field("states", &AnimatorLayer::states)
        .field("defaultState", &AnimatorLayer::defaultState);
    r.record<AnimationClip>("AnimationClip")
        .field("name", &AnimationClip::name)
        .field("length", &AnimationClip::length)
        .field("loop", &AnimationClip::loop);
    const TypeRegistry* reg = &r;
    r.asset<AnimatorController>("AnimatorController", [reg](const std::string& bytes, const std::string& path) {
        Json doc = Json::parse(bytes, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("layers"))
            throw std::runtime_error("an animator controller is a JSON object with \"layers\"");
        auto c = std::make_shared<AnimatorController>();
        c->name = path;
        CodecContext ctx = defaultCodecContext(*reg);
        try {
            Codec<std::vector<AnimatorLayer>>::read(c->layers, doc["layers"], ctx);
        } catch (const FieldError& e) {
            throw std::runtime_error(std::string("layers: ") + e.what());
        }
        return c;
    });
    r.add<Animator>("Animator");
    r.add<LegacyAnimation>("Animation");
}

}  // namespace zk
