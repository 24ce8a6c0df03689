#pragma once
// Triangle mesh data (positions, normals, uvs, indices), the built-in primitives and
// the loader of our JSON mesh format (docs/mesh-format.md).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace zk::render {

struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;  // one per position
    std::vector<glm::vec2> uvs;      // one per position; (0,0) is the image's bottom-left
    std::vector<std::uint32_t> indices;  // triangles, counter-clockwise front faces
    // A skinned mesh: per vertex up to four joint indices (into MeshDraw::jointMatrices) and
    // their weights; both empty for a rigid mesh.
    std::vector<glm::vec4> joints;
    std::vector<glm::vec4> weights;
    // Morph targets: per target, offsets added to the positions (times the target's weight).
    // The renderer blends the first kMaxMorphTargets.
    std::vector<std::vector<glm::vec3>> morphPositions;
    static constexpr std::size_t kMaxMorphTargets = 4;
    // Bumped by whoever changes a mesh already drawn, so the renderer uploads it again.
    std::uint64_t revision = 0;

    // A 1x1 square in the XY plane centred at the origin, facing +Z.
    static Mesh quad();
    // A unit cube centred at the origin, 4 vertices per face so faces are flat.
    static Mesh cube();
    // A sphere of radius 0.5, `segments` around (at least 3) and segments/2 rings.
    static Mesh sphere(int segments = 24);
    // A cylinder of radius 0.5 and height 2 along Y, centred at the origin, with caps.
    static Mesh cylinder(int segments = 24);

    // Parses a mesh file; null with a message naming the problem on bad input.
    static std::optional<Mesh> load(std::string_view bytes, std::string* error);
    // Empty when the mesh is drawable; otherwise what is wrong with it.
    std::string validate() const;
    // Smooth normals from the triangles (area weighted); used when a file has none.
    void computeNormals();
};

inline std::optional<Mesh> loadMesh(std::string_view bytes, std::string* error) { return Mesh::load(bytes, error); }

}  // namespace zk::render
