#pragma once
// Meshes from a glTF 2.0 file (.gltf text or .glb binary) through TinyGLTF: one Mesh per
// glTF mesh, its triangle primitives merged, in the mesh's own space (node transforms and
// materials are left to the caller). Only buffers inside the file (GLB chunk or data: URI)
// are read; a reference to another file is an error, so a bundle cannot point outside itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/mesh.h"

namespace zk::render {

// False when this build has no glTF support (TinyGLTF was not found at configure time).
bool gltfSupported();
std::optional<std::vector<Mesh>> loadGltfMeshes(std::string_view bytes, std::string* error);

}  // namespace zk::render
