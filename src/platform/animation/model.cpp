/*
 * Turns a loaded glTF model into child objects, keyframe clips and, on request, a list of draws.
 * The build runs once, from onCreate() or from the first appendDraws(), and its order matters:
 * node objects are placed first because skins then find their joints among them by path.
 * Afterwards appendDraws() reads the current transforms and weights of those objects, so whatever
 * moves them changes what is drawn.
 */
#include "platform/animation/model.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/animation.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

std::vector<std::shared_ptr<KeyframeClip>> clipsFromGltf(const render::GltfModel& model) {
    std::vector<std::shared_ptr<KeyframeClip>> out;
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
        const auto& anim = model.animations[a];
        auto clip = std::make_shared<KeyframeClip>();
        clip->name = anim.name.empty() ? "animation" + std::to_string(a) : anim.name;
        for (const auto& gc : anim.channels) {
            AnimationChannel ch;
            ch.path = model.pathOf(gc.node);
            ch.property = *propertyFromName(gc.path);
            ch.interpolation = interpolationFromName(gc.interpolation).value_or(Interpolation::Linear);
            ch.times = gc.times;
            ch.values = gc.values;
            // CUBICSPLINE stores three entries per key, so 4 rotation keys with 48 values give 48
            // / (4 * 3) = width 4.
            const std::size_t perKey = ch.interpolation == Interpolation::CubicSpline ? 3 : 1;
            const std::size_t keys = ch.times.size() * perKey;
            // Testing for zero keys first keeps the remainder from dividing by zero, and means
            // times.back() below has an element to read.
            if (keys == 0 || ch.values.size() % keys != 0) continue;  // a sampler whose output does not fit its input
            ch.width = static_cast<int>(ch.values.size() / keys);
            // propertyWidth() is 0 for Weights, which accepts the width found; other properties
            // must match exactly, so a translation of 2 keys and 8 values (width 4, not 3) is
            // dropped.
            if (ch.width != (propertyWidth(ch.property) ? propertyWidth(ch.property) : ch.width)) continue;
            ch.prepare();
            clip->length = std::max(clip->length, ch.times.back());
            clip->channels.push_back(std::move(ch));
        }
        // A clip is kept even when all its channels were dropped, so clip i still belongs to
        // animation i of the model.
        out.push_back(std::move(clip));
    }
    return out;
}

void MorphWeights::describe(TypeBuilder<MorphWeights>& t) { t.field("weights", &MorphWeights::weights); }

void Model::build() {
    // Set before the null check, so a component without a model is not built again on each draw.
    built_ = true;
    if (!model) return;
    SceneObject& self = sceneObject();
    const auto& nodes = model->nodes;
    // A copy of a model object (a template's instance) has its node objects already.
    std::vector<SceneObject*> objects(nodes.size(), nullptr);
    std::function<void(int, SceneObject&)> place = [&](int index, SceneObject& parent) {
        const auto& n = nodes[static_cast<std::size_t>(index)];
        // Only a direct child counts as the node's object. One that is already there keeps its own
        // transform and weights, since the file's values go to newly created objects alone.
        SceneObject* o = parent.findChild(n.name);
        if (!o || o->parent() != &parent) {
            o = &world().createObject(n.name, self.scene());
            o->setParent(&parent, false);
            o->transform().localPosition = n.translation;
            o->transform().localRotation = n.rotation;
            o->transform().localScale = n.scale;
            if (n.mesh >= 0) o->addComponent<MorphWeights>()->weights = n.weights;
        }
        objects[static_cast<std::size_t>(index)] = o;
        for (int c : n.children) place(c, *o);
    };
    for (int r : model->roots) place(r, self);

    meshNodes_.clear();
    skeletons_.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // An entry of objects stays null for a node that no root leads to; such a node draws
        // nothing.
        if (nodes[i].mesh < 0 || !objects[i]) continue;
        MeshNode mn;
        mn.object = objects[i];
        mn.mesh = nodes[i].mesh;
        if (nodes[i].skin >= 0) {
            const auto& skin = model->skins[static_cast<std::size_t>(nodes[i].skin)];
            std::vector<std::string> paths;
            // These paths start at the model's root nodes, which were placed directly under self,
            // so bind() can resolve them from self.
            for (int j : skin.joints) paths.push_back(model->pathOf(j));
            Skeleton skeleton;
            std::string error;
            if (skin.joints.size() > render::MeshDraw::kMaxJoints)
                logError("Model on \"" + self.path() + "\": a skin has " + std::to_string(skin.joints.size()) + " joints; only the first " +
                         std::to_string(render::MeshDraw::kMaxJoints) + " move its vertices");
            if (skeleton.bind(self, paths, skin.inverseBind, &error)) {
                mn.skeleton = static_cast<int>(skeletons_.size());
                skeletons_.push_back(std::move(skeleton));
            } else {
                // The node keeps skeleton -1 and is still drawn, unskinned, with its own
                // transform.
                logError("Model on \"" + self.path() + "\": " + error);
            }
        }
        meshNodes_.push_back(std::move(mn));
    }
    clips_ = clipsFromGltf(*model);
    // A legacy Animation beside the model plays its animations by name (looping).
    if (auto* legacy = self.getComponent<LegacyAnimation>())
        for (const auto& clip : clips_) {
            // Entries already listed under this name only have missing keyframes filled in. If two
            // animations share a name, the first one's clip is used and the second changes nothing
            // here.
            bool known = false;
            for (auto& c : legacy->clips) {
                if (c.name != clip->name) continue;
                known = true;
                if (!c.keyframes) c.keyframes = clip;
            }
            if (!known) legacy->clips.push_back({clip->name, clip->length, true, AnimationClip::WrapMode::Default, clip});
            if (legacy->clip.name == clip->name && !legacy->clip.keyframes) legacy->clip.keyframes = clip;
        }
}

void Model::onCreate() {
    if (!built_) build();
}

// Makes one draw per mesh primitive. A node whose object is gone or inactive is skipped, and new
// draws are added after whatever out already holds.
void Model::appendDraws(std::vector<render::MeshDraw>& out) {
    if (!built_) build();
    if (!model) return;
    for (const auto& mn : meshNodes_) {
        SceneObject* o = mn.object.get();
        if (!o || !o->activeInHierarchy()) continue;
        const glm::mat4 world = o->transform().localToWorldMatrix();
        // palette_ is scratch space shared by all nodes: it is refilled for each skinned node and
        // must be used before the next one overwrites it.
        if (mn.skeleton >= 0) skeletons_[static_cast<std::size_t>(mn.skeleton)].computeJointMatrices(*o, palette_);
        const auto* weights = o->getComponent<MorphWeights>();
        for (const auto& prim : model->meshes[static_cast<std::size_t>(mn.mesh)]) {
            render::MeshDraw d;
            d.mesh = prim.mesh;
            if (prim.material >= 0) {
                const auto& m = model->materials[static_cast<std::size_t>(prim.material)];
                d.material.color = m.baseColor;
                d.material.mainTexture = m.baseColorTexture;
                d.material.doubleSided = m.doubleSided;
                d.material.transparent = m.blend;
            }
            // This holds for skinned meshes too: their joint matrices lead into the mesh object's
            // space, and this matrix takes the result on to the world.
            d.model = world;
            d.layer = std::clamp(o->layer, 0, 31);
            if (mn.skeleton >= 0) d.jointMatrices = palette_;
            if (weights) d.morphWeights = weights->weights;
            out.push_back(std::move(d));
        }
    }
}

void Model::describe(TypeBuilder<Model>& t) { t.field("model", &Model::model); }

void register_model(TypeRegistry& r) {
    r.asset<render::GltfModel>("GltfModel", [](const std::string& bytes, const std::string& path) {
        std::string error;
        auto model = render::loadGltfModel(bytes, &error);
        // The loader reports failure by a null result; throwing here adds the asset's path to its
        // message.
        if (!model) throw std::runtime_error(path + ": " + error);
        return model;
    });
    r.add<MorphWeights>("MorphWeights");
    r.add<Model>("Model");
}

}  // namespace zk
