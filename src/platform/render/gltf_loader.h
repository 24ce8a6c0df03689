#pragma once
// Meshes from a glTF 2.0 file (.gltf text or .glb binary) through TinyGLTF: one Mesh per
// glTF mesh, its triangle primitives merged, in the mesh's own space (node transforms and
// materials are left to the caller). Only buffers inside the file (GLB chunk or data: URI)
// are read; a reference to another file is an error, so a bundle cannot point outside itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/render/mesh.h"
#include "platform/render/texture.h"

namespace zk::render {

// False when this build has no glTF support (TinyGLTF was not found at configure time).
bool gltfSupported();
std::optional<std::vector<Mesh>> loadGltfMeshes(std::string_view bytes, std::string* error);

// A whole glTF 2.0 model: its node hierarchy, meshes (one per triangle primitive, with its
// material), base-colour / metallic-roughness materials with their base-colour textures,
// skins and animations, as the file has them (indices into these lists).
struct GltfMaterial {
    std::string name;
    glm::vec4 baseColor{1.0f};
    float metallic = 1.0f;
    float roughness = 1.0f;
    std::shared_ptr<const Texture> baseColorTexture;  // null: none
    bool doubleSided = false;
    bool blend = false;  // alphaMode BLEND
};

struct GltfPrimitive {
    std::shared_ptr<const Mesh> mesh;
    int material = -1;  // -1: the default material (white)
};

struct GltfNode {
    std::string name;  // the file's name, or "node<index>" for a node without one
    int parent = -1;
    std::vector<int> children;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    int mesh = -1;
    int skin = -1;
    std::vector<float> weights;  // the morph weights it starts with (the node's, else the mesh's)
};

struct GltfSkin {
    std::vector<int> joints;               // node indices
    std::vector<glm::mat4> inverseBind;    // one per joint (identity when the file has none)
};

struct GltfChannel {
    int node = -1;
    std::string path;           // "translation", "rotation", "scale" or "weights"
    std::string interpolation;  // "STEP", "LINEAR" or "CUBICSPLINE"
    std::vector<float> times;
    std::vector<float> values;  // per key (three per key for CUBICSPLINE), tightly packed
};

struct GltfAnimation {
    std::string name;
    std::vector<GltfChannel> channels;
};

struct GltfModel {
    std::vector<GltfNode> nodes;
    std::vector<std::vector<GltfPrimitive>> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;
    std::vector<int> roots;  // the default scene's root nodes

    // The names of the nodes from a root down to `node`, joined by "/".
    std::string pathOf(int node) const;
};

// Reads a .gltf or .glb file whose buffers and images are inside it; null with *error naming
// the problem (an accessor past its buffer, a joint index outside its skin, a non-PNG image...).
std::shared_ptr<GltfModel> loadGltfModel(std::string_view bytes, std::string* error);

}  // namespace zk::render
