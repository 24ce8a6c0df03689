#include "platform/animation/clip_binding.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/ui.h"

namespace zk {

namespace {

// The colour an object shows: its Renderer's own material, else its UI image or text.
glm::vec4* colorOf(SceneObject& o) {
    if (auto* r = o.getComponent<Renderer>())
        if (Material* m = r->material()) return &m->color;
    if (auto* img = o.getComponent<Image>()) return &img->color;
    if (auto* txt = o.getComponent<Text>()) return &txt->color;
    return nullptr;
}

}  // namespace

void ClipBinding::bind(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root) {
    clip_ = clip;
    root_ = &root;
    targets_.clear();
    std::size_t widest = 0;
    for (const auto& ch : clip->channels) {
        SceneObject* target = ch.path.empty() ? &root : root.findChild(ch.path);
        if (!target)
            logError("Animation clip \"" + clip->name + "\" on \"" + root.path() + "\" names no object \"" + ch.path + "\"");
        targets_.emplace_back(target);
        widest = std::max(widest, static_cast<std::size_t>(ch.width));
    }
    scratch_.assign(widest, 0.0f);
}

void ClipBinding::apply(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, float time) {
    if (!clip) return;
    if (clip != clip_ || root_.get() != &root) bind(clip, root);
    float* v = scratch_.data();
    for (std::size_t i = 0; i < clip->channels.size(); ++i) {
        SceneObject* target = targets_[i].get();
        if (!target) continue;
        const AnimationChannel& ch = clip->channels[i];
        ch.sample(time, v);
        Transform& t = target->transform();
        switch (ch.property) {
            case ChannelProperty::Translation: t.localPosition = glm::vec3(v[0], v[1], v[2]); break;
            case ChannelProperty::Rotation: t.localRotation = glm::quat(v[3], v[0], v[1], v[2]); break;
            case ChannelProperty::Scale: t.localScale = glm::vec3(v[0], v[1], v[2]); break;
            case ChannelProperty::Weights:
                if (auto* r = target->getComponent<Renderer>()) r->morphWeights.assign(v, v + ch.width);
                break;
            case ChannelProperty::Active: {
                const bool on = v[0] > 0.5f;
                if (target->activeSelf() != on) target->setActive(on);
                break;
            }
            case ChannelProperty::Color:
                if (glm::vec4* c = colorOf(*target)) *c = glm::vec4(v[0], v[1], v[2], v[3]);
                break;
            case ChannelProperty::Alpha:
                if (auto* group = target->getComponent<CanvasGroup>()) group->alpha = v[0];
                else if (glm::vec4* c = colorOf(*target)) c->a = v[0];
                break;
            case ChannelProperty::LightIntensity:
                if (auto* light = target->getComponent<Light>()) light->intensity = v[0];
                break;
        }
    }
}

}  // namespace zk
