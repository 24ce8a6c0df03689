#pragma once
// Animation kinds: the Animator plays named states of an animation graph (layers of
// states with durations, from the scene or from a controller asset); the legacy
// Animation component plays clips by name. Both only keep time: a renderer or a
// sampler reads the current state or clip and its time.

#include <memory>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace zk {

class TypeRegistry;
template <class T>
class TypeBuilder;

struct AnimatorStateInfo {
    std::string name;
    float duration = 1.0f;  // seconds
    bool loop = false;
};

struct AnimatorLayer {
    std::string name;
    std::vector<AnimatorStateInfo> states;
    std::string defaultState;  // empty: the first state
};

// An animation graph kept as a file ({"layers": [...]}) that several Animators share.
struct AnimatorController {
    std::string name;
    std::vector<AnimatorLayer> layers;
};

class Animator : public Component {
public:
    std::shared_ptr<AnimatorController> controller;  // used when `layers` is empty
    std::vector<AnimatorLayer> layers;
    float speed = 1.0f;

    // Switches at once, with no cross-fade, to the state `state` of the first layer that has
    // one: a state that is already playing goes on, any other starts from its beginning.
    // An unknown state is logged as an error and changes nothing.
    void Play(const std::string& state);
    void PlayByName(std::string state) { Play(state); }

    // The current state of a layer ("" when the layer has none) and its time in seconds.
    std::string currentState(std::size_t layer = 0) const;
    double stateTime(std::size_t layer = 0) const;
    // The state that Play switched to last (or the first layer's current state).
    std::string lastPlayed() const;
    // Times Play started a state from its beginning, for checks.
    int startCount() const { return starts_; }
    bool hasState(const std::string& state) const;
    std::size_t layerCount() const { return graph().size(); }

    void onCreate() override;
    void onFrame() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<Animator>& t);

private:
    struct LayerRun {
        int state = -1;
        double time = 0.0;
    };
    const std::vector<AnimatorLayer>& graph() const;
    void ensureRuns() const;

    mutable std::vector<LayerRun> runs_;
    std::string lastPlayed_;
    int starts_ = 0;
};

struct AnimationClip {
    std::string name;
    float length = 1.0f;  // seconds
    bool loop = false;
};

// Legacy animation: a set of clips by name and a current clip.
class LegacyAnimation : public Component {
public:
    std::vector<AnimationClip> clips;
    AnimationClip clip;  // the current (default) clip
    bool playAutomatically = false;

    // Plays the current clip from its start.
    void Play();
    // Plays the clip of that name from its start; false (with an error line) when there is none.
    bool Play(const std::string& name);
    void PlayByName(std::string name) { Play(name); }
    void Stop();
    bool isPlaying() const { return playing_; }
    const std::string& playingClip() const { return playingName_; }
    double time() const { return time_; }

    void onCreate() override;
    void onFrame() override;
    static void describe(TypeBuilder<LegacyAnimation>& t);

private:
    void start(const AnimationClip& c);
    bool playing_ = false;
    std::string playingName_;
    float playingLength_ = 0.0f;
    bool playingLoop_ = false;
    double time_ = 0.0;
};

void register_animation(TypeRegistry& registry);

}  // namespace zk
