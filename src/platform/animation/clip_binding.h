#pragma once
// Writes a keyframe clip's values at a time onto the objects its channels address under one
// animated object. Targets are resolved once per clip and kept as references, so a frame costs
// the sampling and the writes, and an object destroyed meanwhile is skipped.

#include <memory>
#include <vector>

#include "platform/animation/keyframe_clip.h"
#include "platform/scene.h"

namespace zk {

// The values that animated properties had before any clip of an Animator wrote them. A state
// switch puts them back, so a property that the new state does not animate returns to its rest
// value instead of keeping the last pose of the old state (an exploded model joins again).
class RestPose {
public:
    // Remembers the current value of the property unless it is remembered already.
    void remember(SceneObject& target, ChannelProperty property);
    void restore();

private:
    struct Entry {
        Ref<SceneObject> target;
        ChannelProperty property;
        std::vector<float> value;
    };
    std::vector<Entry> entries_;
};

class ClipBinding {
public:
    // Samples `clip` at `time` and writes it under `root`; binds first when the clip or the root
    // changed (noting the bound properties' current values in `rest`, when given). A channel
    // whose path names no object is logged once and skipped.
    void apply(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, float time, RestPose* rest = nullptr);

private:
    void bind(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, RestPose* rest);

    std::shared_ptr<const KeyframeClip> clip_;
    Ref<SceneObject> root_;
    std::vector<Ref<SceneObject>> targets_;  // one per channel
    std::vector<std::size_t> keyHints_;     // one per channel
    std::vector<float> scratch_;
};

}  // namespace zk
