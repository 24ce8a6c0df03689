#pragma once
// A glTF 2.0 model (.glb or .gltf) under its object: the file's node tree becomes child objects
// (named as the nodes), its animations become keyframe clips that address those objects by
// path, and the scene renderer draws its meshes with their materials, skinned by the joints'
// current transforms and blended by their morph weights. A legacy Animation on the same
// object (after this component) gets the animations as clips, so it plays them by name.

#include <memory>
#include <string>
#include <vector>

#include "platform/animation/keyframe_clip.h"
#include "platform/animation/skeleton.h"
#include "platform/render/frame.h"
#include "platform/render/gltf_loader.h"
#include "platform/scene.h"

namespace zk {

class TypeRegistry;
template <class T>
class TypeBuilder;

// The morph weights of one mesh node of a Model (what a clip's "weights" channel writes).
class MorphWeights : public Component {
public:
    std::vector<float> weights;
    static void describe(TypeBuilder<MorphWeights>& t);
};

class Model : public Component {
public:
    std::shared_ptr<render::GltfModel> model;  // {"asset": "models/x.glb"}

    void onCreate() override;
    // The model's animations as clips (named as in the file, "animation<i>" without a name).
    const std::vector<std::shared_ptr<KeyframeClip>>& clips() const { return clips_; }
    // The draws of the model's meshes in their current pose (nodes that are inactive draw nothing).
    void appendDraws(std::vector<render::MeshDraw>& out);
    static void describe(TypeBuilder<Model>& t);

private:
    void build();
    struct MeshNode {
        Ref<SceneObject> object;
        int mesh = -1;
        int skeleton = -1;  // index into skeletons_
    };
    bool built_ = false;
    std::vector<MeshNode> meshNodes_;
    std::vector<Skeleton> skeletons_;
    std::vector<std::shared_ptr<KeyframeClip>> clips_;
    std::vector<glm::mat4> palette_;
};

// The clips of a glTF model, with channel paths of node names from the model's root nodes.
std::vector<std::shared_ptr<KeyframeClip>> clipsFromGltf(const render::GltfModel& model);

void register_model(TypeRegistry& registry);

}  // namespace zk
