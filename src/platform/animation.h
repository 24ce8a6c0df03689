#pragma once
// Animation kinds: the Animator plays named states of an animation graph (layers of
// states with durations and keyframe clips, from the scene or from a controller asset); the
// legacy Animation component plays clips by name with their wrap modes. Both advance and
// write their clips in the World's animation phase (after the Behaviours' every-frame hooks
// and the Routines, before the after-frame hooks and drawing), so a clip wins over a
// Behaviour that set the same transform or property in that frame.

#include <memory>
#include <string>
#include <vector>

#include "platform/animation/clip_binding.h"
#include "platform/animation/keyframe_clip.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace zk {

class TypeRegistry;
template <class T>
class TypeBuilder;

// A clip field in a scene or controller file: an asset path ("assets/animations/x.clip.json",
// {"asset": path}) or the clip itself inline (an object with "channels").
template <>
struct Codec<std::shared_ptr<KeyframeClip>> {
    static Json write(const std::shared_ptr<KeyframeClip>& v, const CodecContext& ctx);
    static void read(std::shared_ptr<KeyframeClip>& v, const Json& j, const CodecContext& ctx);
    static void remap(std::shared_ptr<KeyframeClip>&, const Remapper&) {}
    static const char* name() { return "clip"; }
};

struct AnimatorStateInfo {
    std::string name;
    float duration = 1.0f;  // seconds
    bool loop = false;
    float speed = 1.0f;  // times the Animator's speed
    // Sampled at the state's time; a looping state repeats a shorter clip, a state that does not
    // loop holds the clip's last keys once the clip is over. Null: the state moves nothing.
    std::shared_ptr<KeyframeClip> keyframes;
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
    void onSampleAnimation() override;
    std::string validateLoaded() const override;
    static void describe(TypeBuilder<Animator>& t);

private:
    struct LayerRun {
        int state = -1;
        double time = 0.0;     // in the state, wrapped by a looping state's duration
        double elapsed = 0.0;  // since the state started, unwrapped (a looping clip's clock)
        ClipBinding binding;
    };
    const std::vector<AnimatorLayer>& graph() const;
    void ensureRuns() const;

    mutable std::vector<LayerRun> runs_;
    RestPose rest_;
    bool restoreRest_ = false;
    std::string lastPlayed_;
    int starts_ = 0;
};

struct AnimationClip {
    // What happens at the end of the clip. Default: Loop when `loop` is set, else Once.
    enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };
    std::string name;
    float length = 1.0f;  // seconds
    bool loop = false;
    WrapMode wrapMode = WrapMode::Default;
    std::shared_ptr<KeyframeClip> keyframes;  // null: the clip only keeps time

    WrapMode effectiveWrapMode() const {
        if (wrapMode != WrapMode::Default) return wrapMode;
        return loop ? WrapMode::Loop : WrapMode::Once;
    }
};

// Legacy animation: a set of clips by name and a current clip. Once: stops at the end, keeping
// the last pose; Loop: starts over; PingPong: runs back and forth; ClampForever: keeps playing
// on the last pose.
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
    void onSampleAnimation() override;
    static void describe(TypeBuilder<LegacyAnimation>& t);

private:
    void start(const AnimationClip& c);
    // The clip's time for a time in the playing (PingPong turns round at the length).
    double clipTime() const;
    bool playing_ = false;
    std::string playingName_;
    float playingLength_ = 0.0f;
    AnimationClip::WrapMode playingWrap_ = AnimationClip::WrapMode::Once;
    std::shared_ptr<KeyframeClip> playingKeys_;
    double time_ = 0.0;
    double elapsed_ = 0.0;
    ClipBinding binding_;
};

void register_animation(TypeRegistry& registry);

}  // namespace zk
