#pragma once
// Writes a keyframe clip's values at a time onto the objects its channels address under one
// animated object. Targets are resolved once per clip and kept as references, so a frame costs
// the sampling and the writes, and an object destroyed meanwhile is skipped.

#include <memory>
#include <vector>

#include "platform/animation/keyframe_clip.h"
#include "platform/scene.h"

namespace zk {

class ClipBinding {
public:
    // Samples `clip` at `time` and writes it under `root`; binds first when the clip or the root
    // changed. A channel whose path names no object is logged once and skipped.
    void apply(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, float time);

private:
    void bind(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root);

    std::shared_ptr<const KeyframeClip> clip_;
    Ref<SceneObject> root_;
    std::vector<Ref<SceneObject>> targets_;  // one per channel
    std::vector<float> scratch_;
};

}  // namespace zk
