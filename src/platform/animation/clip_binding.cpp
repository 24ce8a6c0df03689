/*
 * Connects sampled clip values with live scene objects. ClipBinding resolves each channel's path
 * once, then on each call samples every channel into a shared scratch buffer and writes the result
 * through writeProperty. RestPose uses the same read and write helpers to note a property before a
 * clip first writes it and to put it back later. The two helpers must therefore agree on component
 * choice and on the order of floats, or a restore would write something other than what was read.
 */
#include "platform/animation/clip_binding.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/animation/model.h"
#include "platform/graphics.h"
#include "platform/log.h"
#include "platform/ui.h"

namespace zk {

namespace {

// The colour an object shows: its Renderer's own material, else its UI image or text.
glm::vec4* colorOf(SceneObject& o) {
    // A Renderer without a material does not end the search; the Image and the Text are still
    // tried.
    if (auto* r = o.getComponent<Renderer>())
        if (Material* m = r->material()) return &m->color;
    if (auto* img = o.getComponent<Image>()) return &img->color;
    if (auto* txt = o.getComponent<Text>()) return &txt->color;
    return nullptr;
}

// Reads a property as the floats a channel writes; empty when the object has nothing to animate.
std::vector<float> readProperty(SceneObject& o, ChannelProperty p) {
    const Transform& t = o.transform();
    switch (p) {
        case ChannelProperty::Translation: return {t.localPosition.x, t.localPosition.y, t.localPosition.z};
        case ChannelProperty::Rotation: return {t.localRotation.x, t.localRotation.y, t.localRotation.z, t.localRotation.w};
        case ChannelProperty::Scale: return {t.localScale.x, t.localScale.y, t.localScale.z};
        case ChannelProperty::Weights:
            // A MorphWeights component goes before the Renderer, as in writeProperty; with another
            // order a restore would put the weights in the wrong place.
            if (auto* m = o.getComponent<MorphWeights>()) return m->weights;
            if (auto* r = o.getComponent<Renderer>()) return r->morphWeights;
            return {};
        case ChannelProperty::Active: return {o.activeSelf() ? 1.0f : 0.0f};
        case ChannelProperty::Color:
            if (glm::vec4* c = colorOf(o)) return {c->r, c->g, c->b, c->a};
            return {};
        case ChannelProperty::Alpha:
            // A CanvasGroup's alpha is taken before the object's own colour, again in the order in
            // which writeProperty looks.
            if (auto* group = o.getComponent<CanvasGroup>()) return {group->alpha};
            if (glm::vec4* c = colorOf(o)) return {c->a};
            return {};
        case ChannelProperty::LightIntensity:
            if (auto* light = o.getComponent<Light>()) return {light->intensity};
            return {};
    }
    return {};
}

// v holds `width` floats, but only Weights uses the count; the other properties read a fixed
// number of floats, so the caller must supply at least that many.
void writeProperty(SceneObject& target, ChannelProperty property, const float* v, int width) {
    Transform& t = target.transform();
    switch (property) {
        case ChannelProperty::Translation: t.localPosition = glm::vec3(v[0], v[1], v[2]); break;
        // Channels store x, y, z, w, while the glm constructor takes w first.
        case ChannelProperty::Rotation: t.localRotation = glm::quat(v[3], v[0], v[1], v[2]); break;
        case ChannelProperty::Scale: t.localScale = glm::vec3(v[0], v[1], v[2]); break;
        case ChannelProperty::Weights:
            // The whole list is replaced, so its size becomes the channel's width; a width of 0
            // empties it.
            if (auto* m = target.getComponent<MorphWeights>()) m->weights.assign(v, v + width);
            else if (auto* r = target.getComponent<Renderer>()) r->morphWeights.assign(v, v + width);
            break;
        case ChannelProperty::Active: {
            const bool on = v[0] > 0.5f;
            // setActive is called only on a real change, not in every frame in which the clip
            // holds the flag.
            if (target.activeSelf() != on) target.setActive(on);
            break;
        }
        case ChannelProperty::Color:
            if (glm::vec4* c = colorOf(target)) *c = glm::vec4(v[0], v[1], v[2], v[3]);
            break;
        case ChannelProperty::Alpha:
            if (auto* group = target.getComponent<CanvasGroup>()) group->alpha = v[0];
            else if (glm::vec4* c = colorOf(target)) c->a = v[0];
            break;
        case ChannelProperty::LightIntensity:
            if (auto* light = target.getComponent<Light>()) light->intensity = v[0];
            break;
    }
}

}  // namespace

void RestPose::remember(SceneObject& target, ChannelProperty property) {
    // The first value noted for an object and property stays. A later bind would read what a clip
    // has already written, which is not the rest value.
    for (const auto& e : entries_)
        if (e.target.get() == &target && e.property == property) return;
    entries_.push_back({Ref<SceneObject>(&target), property, readProperty(target, property)});
}

void RestPose::restore() {
    // Entries are kept after a restore, so every later state switch returns to the same values.
    for (const auto& e : entries_) {
        SceneObject* target = e.target.get();
        if (!target) continue;
        // A property that had nothing to read (no Light yet) has nothing to put back.
        if (e.value.empty() && e.property != ChannelProperty::Weights) continue;
        // An empty Weights entry does get here: it clears weights that a clip has added to an
        // object that had none.
        writeProperty(*target, e.property, e.value.data(), static_cast<int>(e.value.size()));
    }
}

void ClipBinding::bind(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, RestPose* rest) {
    // Holding the clip by shared_ptr keeps its address from being reused, so the pointer
    // comparison in apply() cannot mistake a new clip for the bound one.
    clip_ = clip;
    root_ = &root;
    targets_.clear();
    keyHints_.assign(clip->channels.size(), 0);
    std::size_t widest = 0;
    for (const auto& ch : clip->channels) {
        SceneObject* target = ch.path.empty() ? &root : root.findChild(ch.path);
        if (!target)
            logError("Animation clip \"" + clip->name + "\" on \"" + root.path() + "\" names no object \"" + ch.path + "\"");
        // A missing target is stored as well, since targets_ and keyHints_ are indexed by channel
        // number.
        targets_.emplace_back(target);
        // This happens before apply() writes anything, so the value noted is the one from before
        // this clip.
        if (target && rest) rest->remember(*target, ch.property);
        widest = std::max(widest, static_cast<std::size_t>(ch.width));
    }
    scratch_.assign(widest, 0.0f);
}

void ClipBinding::apply(const std::shared_ptr<const KeyframeClip>& clip, SceneObject& root, float time, RestPose* rest) {
    if (!clip) return;
    // Only a different clip or root triggers a new bind. The bound clip must keep its list of
    // channels, because the arrays made in bind() were sized for it.
    if (clip != clip_ || root_.get() != &root) bind(clip, root, rest);
    float* v = scratch_.data();
    for (std::size_t i = 0; i < clip->channels.size(); ++i) {
        SceneObject* target = targets_[i].get();
        if (!target) continue;
        const AnimationChannel& ch = clip->channels[i];
        ch.sample(time, v, &keyHints_[i]);
        // Channels are written in clip order, so when two address the same property of one object
        // the later one stands.
        writeProperty(*target, ch.property, v, ch.width);
    }
}

}  // namespace zk
