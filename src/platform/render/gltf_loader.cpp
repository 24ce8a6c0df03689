#include "platform/render/gltf_loader.h"

#ifdef ZARVIK_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

#include <algorithm>
#include <cstring>

namespace zk::render {

#ifndef ZARVIK_HAVE_TINYGLTF

bool gltfSupported() { return false; }
std::optional<std::vector<Mesh>> loadGltfMeshes(std::string_view, std::string* error) {
    if (error) *error = "glTF support is not built in (TinyGLTF missing)";
    return std::nullopt;
}

#else

namespace {

// The bytes of an accessor's elements, checked against the buffer's size.
bool accessorData(const tinygltf::Model& model, int index, int wantType, std::vector<int> componentTypes,
                  std::vector<const unsigned char*>& out, int* componentType, std::string& why) {
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) {
        why = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[index];
    if (a.type != wantType ||
        std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end()) {
        why = "accessor " + std::to_string(index) + " has an unsupported element type";
        return false;
    }
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(model.bufferViews.size())) {
        why = "accessor " + std::to_string(index) + " has no buffer view";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) {
        why = "buffer view " + std::to_string(a.bufferView) + " has no buffer";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
    const int elementSize = tinygltf::GetComponentSizeInBytes(a.componentType) * tinygltf::GetNumComponentsInType(a.type);
    const std::size_t stride = view.byteStride ? view.byteStride : static_cast<std::size_t>(elementSize);
    const std::size_t start = view.byteOffset + a.byteOffset;
    const std::size_t needed = a.count == 0 ? 0 : start + stride * (a.count - 1) + elementSize;
    if (elementSize <= 0 || view.byteOffset + view.byteLength > data.size() || needed > view.byteOffset + view.byteLength) {
        why = "accessor " + std::to_string(index) + " reaches past the end of its buffer";
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < a.count; ++i) out.push_back(data.data() + start + i * stride);
    if (componentType) *componentType = a.componentType;
    return true;
}

template <int N>
glm::vec<N, float> readFloats(const unsigned char* p) {
    glm::vec<N, float> v;
    std::memcpy(&v[0], p, sizeof(float) * N);
    return v;
}

}  // namespace

bool gltfSupported() { return true; }

std::optional<std::vector<Mesh>> loadGltfMeshes(std::string_view bytes, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::vector<Mesh>> {
        if (error) *error = "glTF: " + why;
        return std::nullopt;
    };
    tinygltf::TinyGLTF loader;
    // Embedded images are not needed for meshes; do not decode them.
    loader.SetImageLoader(
        [](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
            return true;
        },
        nullptr);
    tinygltf::FsCallbacks fs{};
    fs.FileExists = [](const std::string&, void*) { return false; };
    fs.ExpandFilePath = [](const std::string& path, void*) { return path; };
    fs.ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
        if (err) *err += "external file '" + path + "' is not allowed; embed the buffer";
        return false;
    };
    fs.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; };
    loader.SetFsCallbacks(fs);

    tinygltf::Model model;
    std::string err, warn;
    bool ok;
    if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF")
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<unsigned int>(bytes.size()), "");
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
    if (!ok) return fail(err.empty() ? "the file cannot be read" : err);
    if (model.meshes.empty()) return fail("the file has no meshes");

    std::vector<Mesh> meshes;
    for (const tinygltf::Mesh& gm : model.meshes) {
        Mesh m;
        bool anyMissingNormals = false;
        for (const tinygltf::Primitive& prim : gm.primitives) {
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto pos = prim.attributes.find("POSITION");
            if (pos == prim.attributes.end()) return fail("a primitive of mesh '" + gm.name + "' has no POSITION");
            std::vector<const unsigned char*> elems;
            std::string why;
            if (!accessorData(model, pos->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                return fail(why);
            const auto base = static_cast<std::uint32_t>(m.positions.size());
            const std::size_t count = elems.size();
            for (auto* p : elems) m.positions.push_back(readFloats<3>(p));

            if (auto n = prim.attributes.find("NORMAL"); n != prim.attributes.end()) {
                if (!accessorData(model, n->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                    return fail(why);
                if (elems.size() != count) return fail("NORMAL count differs from POSITION count");
                for (auto* p : elems) m.normals.push_back(glm::normalize(readFloats<3>(p)));
            } else {
                anyMissingNormals = true;
                m.normals.resize(m.positions.size(), glm::vec3(0, 0, 1));
            }
            if (auto t = prim.attributes.find("TEXCOORD_0"); t != prim.attributes.end()) {
                if (!accessorData(model, t->second, TINYGLTF_TYPE_VEC2, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                    return fail(why);
                if (elems.size() != count) return fail("TEXCOORD_0 count differs from POSITION count");
                // glTF's v runs down from the image's top; ours runs up from the bottom.
                for (auto* p : elems) {
                    const glm::vec2 uv = readFloats<2>(p);
                    m.uvs.emplace_back(uv.x, 1.0f - uv.y);
                }
            } else {
                m.uvs.resize(m.positions.size(), glm::vec2(0.0f));
            }

            if (prim.indices >= 0) {
                int type = 0;
                if (!accessorData(model, prim.indices, TINYGLTF_TYPE_SCALAR,
                                  {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                                  elems, &type, why))
                    return fail(why);
                for (auto* p : elems) {
                    std::uint32_t i = 0;
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) i = *p;
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                        std::uint16_t s;
                        std::memcpy(&s, p, 2);
                        i = s;
                    }
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) std::memcpy(&i, p, 4);
                    if (i >= count) return fail("index " + std::to_string(i) + " is out of range");
                    m.indices.push_back(base + i);
                }
            } else {
                for (std::uint32_t i = 0; i < count; ++i) m.indices.push_back(base + i);
            }
        }
        if (m.positions.empty()) return fail("mesh '" + gm.name + "' has no triangle primitives");
        if (anyMissingNormals) m.computeNormals();
        if (std::string problem = m.validate(); !problem.empty()) return fail("mesh '" + gm.name + "': " + problem);
        meshes.push_back(std::move(m));
    }
    return meshes;
}

#endif

}  // namespace zk::render
