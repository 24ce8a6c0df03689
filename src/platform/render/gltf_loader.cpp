/*
 * Turns glTF bytes held in memory into the renderer's own structures. One path, loadGltfMeshes,
 * yields plain meshes; the other, loadGltfModel, goes through openModel and primitiveMesh and also
 * builds materials, nodes, skins and animations. On both paths TinyGLTF parses the container, then
 * accessorData turns an accessor index into one bounds-checked pointer per element, and
 * floatAccessor builds on it to give plain floats. Those pointers aim into the tinygltf::Model's
 * buffers, so the model must outlive them. The first problem found ends the load with no partial
 * result, and its text goes to *error if the caller gave one. Without ZARVIK_HAVE_TINYGLTF, stubs
 * of the loaders report failure instead.
 */
#include "platform/render/gltf_loader.h"

#ifdef ZARVIK_HAVE_TINYGLTF
#include <tiny_gltf.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk::render {

#ifndef ZARVIK_HAVE_TINYGLTF

bool gltfSupported() { return false; }
std::optional<std::vector<Mesh>> loadGltfMeshes(std::string_view, std::string* error) {
    if (error) *error = "glTF support is not built in (TinyGLTF missing)";
    return std::nullopt;
}
std::shared_ptr<GltfModel> loadGltfModel(std::string_view, std::string* error) {
    if (error) *error = "glTF support is not built in (TinyGLTF missing)";
    return nullptr;
}

#else

namespace {

// Only buffers and images inside the model (GLB chunk or data: URI) are read: a reference to
// another file is an error, so a bundle's model cannot point outside the bundle.
void refuseOutsideFiles(tinygltf::TinyGLTF& loader) {
    // FileExists and ReadWholeFile both refuse, so a URI that names a file fails whichever of the
    // two is asked. Data URIs are decoded from the text itself and need neither.
    tinygltf::FsCallbacks fs{};
    fs.FileExists = [](const std::string&, void*) { return false; };
    fs.ExpandFilePath = [](const std::string& path, void*) { return path; };
    fs.ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
        if (err) *err += "external file '" + path + "' is not allowed; embed the buffer";
        return false;
    };
    fs.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; };
    loader.SetFsCallbacks(fs);
}

// The bytes of an accessor's elements, checked against the buffer's size.
bool accessorData(const tinygltf::Model& model, int index, int wantType, std::vector<int> componentTypes,
                  std::vector<const unsigned char*>& out, int* componentType, std::string& why) {
    // Each check guards the lookup after it: accessor, then buffer view, then buffer. On failure
    // only why is written, so out keeps whatever the caller had in it.
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) {
        why = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[index];
    // Callers read raw bytes through the returned pointers with sizes fixed in their code, so the
    // shape and component type must be among those they asked for.
    if (a.type != wantType ||
        std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end()) {
        why = "accessor " + std::to_string(index) + " has an unsupported element type";
        return false;
    }
    // A negative index means the accessor names no view. Such an accessor has no bytes to point at
    // and is refused rather than read as zeros.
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
    // Bytes in one element: a VEC3 of FLOAT gives 4 * 3 = 12, a VEC4 of UNSIGNED_SHORT gives 2 * 4
    // = 8.
    const int elementSize = tinygltf::GetComponentSizeInBytes(a.componentType) * tinygltf::GetNumComponentsInType(a.type);
    // A byteStride of 0 means the elements are tightly packed. Otherwise they are interleaved with
    // other data and the view's own stride separates them.
    const std::size_t stride = view.byteStride ? view.byteStride : static_cast<std::size_t>(elementSize);
    const std::size_t start = view.byteOffset + a.byteOffset;
    // The last element needs its own bytes, not a whole stride. With start 12, stride 24, 3
    // elements and size 12 this is 12 + 48 + 12 = 72, so normals interleaved in a 72-byte view
    // pass, where 3 full strides would ask for 84. An empty accessor is handled apart because
    // count - 1 would wrap around.
    const std::size_t needed = a.count == 0 ? 0 : start + stride * (a.count - 1) + elementSize;
    // Two limits apply: the view has to fit its buffer, and the last element has to fit the view,
    // not merely the buffer, so that it does not run into a neighbouring view's bytes.
    if (elementSize <= 0 || view.byteOffset + view.byteLength > data.size() || needed > view.byteOffset + view.byteLength) {
        why = "accessor " + std::to_string(index) + " reaches past the end of its buffer";
        return false;
    }
    // Clearing first lets callers reuse one vector for positions, normals, uvs and indices in
    // turn.
    out.clear();
    for (std::size_t i = 0; i < a.count; ++i) out.push_back(data.data() + start + i * stride);
    if (componentType) *componentType = a.componentType;
    return true;
}

// Uses memcpy because a pointer into a byte buffer need not be aligned for float. The element must
// hold at least N floats, which the type check in accessorData settles beforehand.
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
            // True counts as success to TinyGLTF, so the format of an embedded image has no
            // bearing on a load that only wants meshes.
            return true;
        },
        nullptr);
    // Must come before the load call, since TinyGLTF resolves buffer URIs while it parses.
    refuseOutsideFiles(loader);

    tinygltf::Model model;
    std::string err, warn;
    bool ok;
    // A binary file opens with the four ASCII bytes "glTF", which JSON text cannot do, so the
    // content alone picks the parser and no file name is needed.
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
            // A mode of -1 means the file gave none, and glTF's default is triangles. Points,
            // lines, strips and fans are passed over without an error; a mesh made only of those
            // fails further down for having no positions.
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto pos = prim.attributes.find("POSITION");
            if (pos == prim.attributes.end()) return fail("a primitive of mesh '" + gm.name + "' has no POSITION");
            std::vector<const unsigned char*> elems;
            std::string why;
            if (!accessorData(model, pos->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                return fail(why);
            // Vertices already merged from earlier primitives, taken before this one's are
            // appended. Indices in the file count from the primitive's own first vertex, so after
            // a 4-vertex primitive, index 2 of the next one is stored as 6.
            const auto base = static_cast<std::uint32_t>(m.positions.size());
            // Kept apart because elems is refilled for each later attribute, and those are
            // compared with this number.
            const std::size_t count = elems.size();
            for (auto* p : elems) m.positions.push_back(readFloats<3>(p));

            if (auto n = prim.attributes.find("NORMAL"); n != prim.attributes.end()) {
                if (!accessorData(model, n->second, TINYGLTF_TYPE_VEC3, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                    return fail(why);
                // Positions, normals and uvs are parallel arrays, one entry per vertex. A
                // different count here would shift the entries of every primitive merged
                // afterwards.
                if (elems.size() != count) return fail("NORMAL count differs from POSITION count");
                for (auto* p : elems) m.normals.push_back(glm::normalize(readFloats<3>(p)));
            } else {
                anyMissingNormals = true;
                // Earlier primitives have already filled their slots, so the resize adds entries
                // for this one only. The fixed direction keeps the arrays parallel until
                // computeNormals runs on the finished mesh.
                m.normals.resize(m.positions.size(), glm::vec3(0, 0, 1));
            }
            if (auto t = prim.attributes.find("TEXCOORD_0"); t != prim.attributes.end()) {
                if (!accessorData(model, t->second, TINYGLTF_TYPE_VEC2, {TINYGLTF_COMPONENT_TYPE_FLOAT}, elems, nullptr, why))
                    return fail(why);
                if (elems.size() != count) return fail("TEXCOORD_0 count differs from POSITION count");
                // glTF's v runs down from the image's top; ours runs up from the bottom.
                for (auto* p : elems) {
                    // A v of 0.25 in the file, a quarter of the way down, is stored as 0.75.
                    const glm::vec2 uv = readFloats<2>(p);
                    m.uvs.emplace_back(uv.x, 1.0f - uv.y);
                }
            } else {
                // As with the normals, this adds zero uvs for this primitive's vertices alone and
                // keeps those already merged.
                m.uvs.resize(m.positions.size(), glm::vec2(0.0f));
            }

            // A negative value means the primitive has no index list; its vertices are then used
            // in file order, each three making a triangle.
            if (prim.indices >= 0) {
                int type = 0;
                if (!accessorData(model, prim.indices, TINYGLTF_TYPE_SCALAR,
                                  {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                                  elems, &type, why))
                    return fail(why);
                for (auto* p : elems) {
                    // The type list given to accessorData lets just these three widths through, so
                    // exactly one of the branches below sets i. The wider two are copied with
                    // memcpy because the bytes may be unaligned.
                    std::uint32_t i = 0;
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) i = *p;
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                        std::uint16_t s;
                        std::memcpy(&s, p, 2);
                        i = s;
                    }
                    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) std::memcpy(&i, p, 4);
                    // Tested against this primitive's own count, before base is added. In a
                    // 4-vertex primitive, index 5 would otherwise end up pointing at a vertex that
                    // a later primitive appends.
                    if (i >= count) return fail("index " + std::to_string(i) + " is out of range");
                    m.indices.push_back(base + i);
                }
            } else {
                for (std::uint32_t i = 0; i < count; ++i) m.indices.push_back(base + i);
            }
        }
        // Also reached when the mesh has triangle primitives whose POSITION accessors are empty.
        if (m.positions.empty()) return fail("mesh '" + gm.name + "' has no triangle primitives");
        // Waits until all primitives are merged, and a single primitive without normals is enough
        // to trigger it for the whole mesh.
        if (anyMissingNormals) m.computeNormals();
        // An empty string from validate means no problem was found; other text becomes part of the
        // error.
        if (std::string problem = m.validate(); !problem.empty()) return fail("mesh '" + gm.name + "': " + problem);
        meshes.push_back(std::move(m));
    }
    return meshes;
}

namespace {

// An accessor's elements as floats, `components` per element: FLOAT as it is, the integer
// types as normalised values (the forms glTF allows for weights and animation outputs).
bool floatAccessor(const tinygltf::Model& model, int index, int type, std::vector<float>& out, std::string& why) {
    std::vector<const unsigned char*> elems;
    int ct = 0;
    // UNSIGNED_INT is left out, so a 32-bit integer accessor is refused here, while index lists,
    // which may use it, go to accessorData directly.
    if (!accessorData(model, index, type,
                      {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT},
                      elems, &ct, why))
        return false;
    const int n = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type));
    out.clear();
    out.reserve(elems.size() * static_cast<std::size_t>(n));
    for (const unsigned char* p : elems)
        for (int c = 0; c < n; ++c) {
            float v = 0.0f;
            switch (ct) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p + 4 * c, 4); break;
                // Maps 0..255 onto 0..1, so 255 gives exactly 1.0.
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = p[c] / 255.0f; break;
                // The signed range has one more negative value than positive ones: -128 / 127 is
                // about -1.008, so it is clamped and both -128 and -127 give -1.
                case TINYGLTF_COMPONENT_TYPE_BYTE: v = std::max(static_cast<signed char>(p[c]) / 127.0f, -1.0f); break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t u;
                    std::memcpy(&u, p + 2 * c, 2);
                    v = u / 65535.0f;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    std::int16_t i;
                    std::memcpy(&i, p + 2 * c, 2);
                    // The same clamp as for bytes: -32768 / 32767 falls just below -1.
                    v = std::max(i / 32767.0f, -1.0f);
                    break;
                }
            }
            // Only the FLOAT case can bring in a NaN or an infinity. Stopping here means data read
            // through this function is finite when it reaches meshes, skins and animations. On
            // this failure out holds the values read so far, so the caller has to discard it.
            if (!std::isfinite(v)) {
                why = "accessor " + std::to_string(index) + " holds a value that is not finite";
                return false;
            }
            out.push_back(v);
        }
    return true;
}

// Parses either container form into model. When images is not null, each embedded image is also
// decoded and stored at its glTF image index; a null images skips the decoding. After a failure,
// why holds the reason and model may be partly filled.
bool openModel(std::string_view bytes, tinygltf::Model& model, std::vector<std::shared_ptr<Texture>>* images, std::string& why) {
    tinygltf::TinyGLTF loader;
    // Images are PNG files inside the model; decoded with our PNG reader when they are wanted.
    struct ImageSink {
        std::vector<std::shared_ptr<Texture>>* out;
    } sink{images};
    // The callback captures nothing, so the output list reaches it through the user pointer.
    // TinyGLTF holds the address of sink, which therefore has to live until the load call below
    // has returned.
    loader.SetImageLoader(
        [](tinygltf::Image*, const int index, std::string* err, std::string*, int, int, const unsigned char* data, int size,
           void* user) {
            auto* sink = static_cast<ImageSink*>(user);
            if (!sink->out) return true;
            std::string problem;
            auto t = Texture::loadPng(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)), &problem);
            if (!t) {
                // Returning false makes the whole parse fail, and this text comes back through err
                // as the reason.
                if (err) *err += "image " + std::to_string(index) + " cannot be read (PNG only): " + problem;
                return false;
            }
            // Grows the list so that position equals image index. Image 2 arriving at an empty
            // list makes it 3 long with slots 0 and 1 null, which is why the material code tests a
            // slot for null before using it.
            if (sink->out->size() <= static_cast<std::size_t>(index)) sink->out->resize(static_cast<std::size_t>(index) + 1);
            (*sink->out)[static_cast<std::size_t>(index)] = std::make_shared<Texture>(std::move(*t));
            return true;
        },
        &sink);
    refuseOutsideFiles(loader);
    std::string err, warn;
    bool ok;
    if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF")
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<unsigned int>(bytes.size()), "");
    else
        ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
    if (!ok) why = err.empty() ? "the file cannot be read" : err;
    return ok;
}

// One triangle primitive as a Mesh, with its skin attributes and morph targets.
bool primitiveMesh(const tinygltf::Model& model, const tinygltf::Primitive& prim, const std::string& meshName, Mesh& m,
                   std::string& why) {
    auto pos = prim.attributes.find("POSITION");
    if (pos == prim.attributes.end()) {
        why = "a primitive of mesh '" + meshName + "' has no POSITION";
        return false;
    }
    std::vector<float> f;
    // Going through floatAccessor means normalised integer positions are accepted as well as
    // floats, which loadGltfMeshes does not do.
    if (!floatAccessor(model, pos->second, TINYGLTF_TYPE_VEC3, f, why)) return false;
    // Saved now because f is reused for each later attribute.
    const std::size_t count = f.size() / 3;
    for (std::size_t i = 0; i < count; ++i) m.positions.emplace_back(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
    // Compares an attribute's element count with the vertex count and writes why on a mismatch.
    // Callers put it after || so that it runs only once the accessor itself has been read, and why
    // keeps the first problem.
    auto sameCount = [&](const char* what, std::size_t n) {
        if (n == count) return true;
        why = std::string(what) + " count differs from POSITION count in mesh '" + meshName + "'";
        return false;
    };
    bool normals = false;
    if (auto n = prim.attributes.find("NORMAL"); n != prim.attributes.end()) {
        if (!floatAccessor(model, n->second, TINYGLTF_TYPE_VEC3, f, why) || !sameCount("NORMAL", f.size() / 3)) return false;
        for (std::size_t i = 0; i < count; ++i) m.normals.push_back(glm::normalize(glm::vec3(f[3 * i], f[3 * i + 1], f[3 * i + 2])));
        normals = true;
    } else {
        m.normals.assign(count, glm::vec3(0, 0, 1));
    }
    if (auto t = prim.attributes.find("TEXCOORD_0"); t != prim.attributes.end()) {
        if (!floatAccessor(model, t->second, TINYGLTF_TYPE_VEC2, f, why) || !sameCount("TEXCOORD_0", f.size() / 2)) return false;
        // glTF's v runs down from the image's top; ours runs up from the bottom.
        for (std::size_t i = 0; i < count; ++i) m.uvs.emplace_back(f[2 * i], 1.0f - f[2 * i + 1]);
    } else {
        m.uvs.assign(count, glm::vec2(0.0f));
    }
    auto joints = prim.attributes.find("JOINTS_0");
    auto weights = prim.attributes.find("WEIGHTS_0");
    // Joints and weights are used only as a pair. If either is missing, both arrays stay empty and
    // the mesh counts as unskinned.
    if (joints != prim.attributes.end() && weights != prim.attributes.end()) {
        std::vector<const unsigned char*> elems;
        int ct = 0;
        // Joint numbers are indices, so they are read as raw integers; floatAccessor would divide
        // them by 255 or 65535.
        if (!accessorData(model, joints->second, TINYGLTF_TYPE_VEC4,
                          {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, elems, &ct, why) ||
            !sameCount("JOINTS_0", elems.size()))
            return false;
        for (const unsigned char* p : elems) {
            glm::vec4 j;
            for (int c = 0; c < 4; ++c) {
                // Starts from the single byte, which is the answer for UNSIGNED_BYTE; for
                // UNSIGNED_SHORT the next line overwrites it with the two-byte value.
                std::uint16_t u = p[c];
                if (ct == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) std::memcpy(&u, p + 2 * c, 2);
                // A float holds every 16-bit integer exactly, so converting back to an integer
                // gives the same joint.
                j[c] = static_cast<float>(u);
            }
            m.joints.push_back(j);
        }
        if (!floatAccessor(model, weights->second, TINYGLTF_TYPE_VEC4, f, why) || !sameCount("WEIGHTS_0", f.size() / 4)) return false;
        for (std::size_t i = 0; i < count; ++i) m.weights.emplace_back(f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]);
    }
    for (const auto& target : prim.targets) {
        // A target without POSITION still adds an entry of zero offsets. Dropping it would move
        // later targets down by one, and they would no longer line up with the morph weights,
        // which go by position.
        std::vector<glm::vec3> offsets(count, glm::vec3(0.0f));
        if (auto tp = target.find("POSITION"); tp != target.end()) {
            if (!floatAccessor(model, tp->second, TINYGLTF_TYPE_VEC3, f, why) || !sameCount("morph POSITION", f.size() / 3)) return false;
            for (std::size_t i = 0; i < count; ++i) offsets[i] = glm::vec3(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
        }
        m.morphPositions.push_back(std::move(offsets));
    }
    if (prim.indices >= 0) {
        std::vector<const unsigned char*> elems;
        int type = 0;
        if (!accessorData(model, prim.indices, TINYGLTF_TYPE_SCALAR,
                          {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                          elems, &type, why))
            return false;
        for (const unsigned char* p : elems) {
            std::uint32_t i = 0;
            if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) i = *p;
            if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                std::uint16_t u;
                std::memcpy(&u, p, 2);
                i = u;
            }
            if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) std::memcpy(&i, p, 4);
            if (i >= count) {
                why = "index " + std::to_string(i) + " is out of range in mesh '" + meshName + "'";
                return false;
            }
            // The Mesh holds this one primitive, so the index is stored without the offset that
            // merging needs.
            m.indices.push_back(i);
        }
    } else {
        for (std::uint32_t i = 0; i < count; ++i) m.indices.push_back(i);
    }
    // Comes after the index list is filled, and validate follows it so that the check sees the
    // finished mesh.
    if (!normals) m.computeNormals();
    if (std::string problem = m.validate(); !problem.empty()) {
        why = "mesh '" + meshName + "': " + problem;
        return false;
    }
    return true;
}

}  // namespace

// Walks from the node up through its parents, putting each name in front: "hand" under "arm" under
// "body" gives "body/arm/hand". A negative node gives an empty string; otherwise node must be a
// valid index. The walk ends because loadGltfModel refuses parent cycles.
std::string GltfModel::pathOf(int node) const {
    std::string path;
    for (int n = node; n >= 0; n = nodes[static_cast<std::size_t>(n)].parent)
        path = path.empty() ? nodes[static_cast<std::size_t>(n)].name : nodes[static_cast<std::size_t>(n)].name + "/" + path;
    return path;
}

// Lists are built in order of dependence: materials before the primitives that index them, meshes
// before nodes, nodes before skins and animations. Entries keep their positions from the file, so
// its indices stay valid in the result.
std::shared_ptr<GltfModel> loadGltfModel(std::string_view bytes, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<GltfModel> {
        if (error) *error = "glTF: " + why;
        return nullptr;
    };
    tinygltf::Model model;
    std::vector<std::shared_ptr<Texture>> images;
    std::string why;
    if (!openModel(bytes, model, &images, why)) return fail(why);
    auto out = std::make_shared<GltfModel>();

    for (const auto& gm : model.materials) {
        GltfMaterial mat;
        mat.name = gm.name;
        const auto& pbr = gm.pbrMetallicRoughness;
        // Without exactly four factors, the colour keeps GltfMaterial's default of white.
        if (pbr.baseColorFactor.size() == 4)
            mat.baseColor = glm::vec4(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                                      static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
        mat.metallic = static_cast<float>(pbr.metallicFactor);
        mat.roughness = static_cast<float>(pbr.roughnessFactor);
        mat.doubleSided = gm.doubleSided;
        mat.blend = gm.alphaMode == "BLEND";
        if (pbr.baseColorTexture.index >= 0) {
            const int t = pbr.baseColorTexture.index;
            if (t >= static_cast<int>(model.textures.size())) return fail("material '" + gm.name + "' names a missing texture");
            // A material names a texture, and the texture names the image it draws from, so there
            // are two indices to check. Materials that lead to the same image share one Texture.
            const int source = model.textures[static_cast<std::size_t>(t)].source;
            if (source < 0 || source >= static_cast<int>(images.size()) || !images[static_cast<std::size_t>(source)])
                return fail("material '" + gm.name + "' names a missing image");
            mat.baseColorTexture = images[static_cast<std::size_t>(source)];
        }
        out->materials.push_back(std::move(mat));
    }

    for (const auto& gm : model.meshes) {
        std::vector<GltfPrimitive> prims;
        for (const auto& prim : gm.primitives) {
            if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            auto m = std::make_shared<Mesh>();
            if (!primitiveMesh(model, prim, gm.name, *m, why)) return fail(why);
            // Only the upper end is checked, because -1 is a legal value that stands for the
            // default material.
            if (prim.material >= static_cast<int>(out->materials.size())) return fail("mesh '" + gm.name + "' names a missing material");
            prims.push_back({m, prim.material});
        }
        // Added even when no triangle primitive was found, since leaving it out would shift the
        // mesh indices that nodes use.
        out->meshes.push_back(std::move(prims));
    }

    const int nodeCount = static_cast<int>(model.nodes.size());
    // All nodes are created before any is filled in, because a node writes its index into its
    // children's parent field, and a child may come later in the list.
    out->nodes.resize(model.nodes.size());
    for (int i = 0; i < nodeCount; ++i) {
        const auto& gn = model.nodes[static_cast<std::size_t>(i)];
        GltfNode& n = out->nodes[static_cast<std::size_t>(i)];
        n.name = gn.name.empty() ? "node" + std::to_string(i) : gn.name;
        if (gn.matrix.size() == 16) {
            glm::mat4 m;
            // glTF stores matrices column by column, as glm does, so value 12 lands in m[3][0],
            // the x of the translation.
            for (int c = 0; c < 16; ++c) m[c / 4][c % 4] = static_cast<float>(gn.matrix[static_cast<std::size_t>(c)]);
            n.translation = glm::vec3(m[3]);
            // The length of each of the first three columns is the scale along that axis; dividing
            // it out leaves the rotation.
            n.scale = glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])));
            const glm::mat3 r{glm::vec3(m[0]) / n.scale.x, glm::vec3(m[1]) / n.scale.y, glm::vec3(m[2]) / n.scale.z};
            n.rotation = glm::quat_cast(r);
        }
        // A separate translation, rotation or scale replaces the part taken from the matrix. One
        // that is absent leaves the matrix's part, or the field's default, in place.
        if (gn.translation.size() == 3)
            n.translation = glm::vec3(static_cast<float>(gn.translation[0]), static_cast<float>(gn.translation[1]),
                                      static_cast<float>(gn.translation[2]));
        // glTF writes a quaternion as x, y, z, w, while this glm constructor takes w first, hence
        // element 3 in front.
        if (gn.rotation.size() == 4)
            n.rotation = glm::normalize(glm::quat(static_cast<float>(gn.rotation[3]), static_cast<float>(gn.rotation[0]),
                                                  static_cast<float>(gn.rotation[1]), static_cast<float>(gn.rotation[2])));
        if (gn.scale.size() == 3)
            n.scale = glm::vec3(static_cast<float>(gn.scale[0]), static_cast<float>(gn.scale[1]), static_cast<float>(gn.scale[2]));
        // A negative mesh or skin means none and is kept as it is; only an index past the end is
        // an error.
        if (gn.mesh >= static_cast<int>(out->meshes.size())) return fail("node '" + n.name + "' names a missing mesh");
        if (gn.skin >= static_cast<int>(model.skins.size())) return fail("node '" + n.name + "' names a missing skin");
        n.mesh = gn.mesh;
        n.skin = gn.skin;
        for (double w : gn.weights) n.weights.push_back(static_cast<float>(w));
        if (n.weights.empty() && n.mesh >= 0)
            for (double w : model.meshes[static_cast<std::size_t>(n.mesh)].weights) n.weights.push_back(static_cast<float>(w));
        for (int c : gn.children) {
            // A parent that is already set means the child was listed before, by another node or
            // twice by this one. Each node therefore has at most one parent, which the upward
            // walks here and in pathOf rely on.
            if (c < 0 || c >= nodeCount || out->nodes[static_cast<std::size_t>(c)].parent >= 0 || c == i)
                return fail("node '" + n.name + "' has a child that is missing or has another parent");
            out->nodes[static_cast<std::size_t>(c)].parent = i;
            n.children.push_back(c);
        }
    }
    // A parent chain that comes back to itself is not a tree.
    for (int i = 0; i < nodeCount; ++i) {
        // A chain without repeats visits at most nodeCount nodes, so one more step proves a loop:
        // with 3 nodes, the 4th step. Starting from each node in turn also finds loops that no
        // root leads to.
        int steps = 0;
        for (int n = i; n >= 0; n = out->nodes[static_cast<std::size_t>(n)].parent)
            if (++steps > nodeCount) return fail("the node hierarchy has a cycle");
    }
    // With no default scene named, the first one is used. If that does not exist either, all nodes
    // without a parent become roots.
    const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (scene < static_cast<int>(model.scenes.size())) {
        // Entries that are out of range or have a parent are passed over without an error, so
        // roots holds only true tops of the hierarchy.
        for (int r : model.scenes[static_cast<std::size_t>(scene)].nodes)
            if (r >= 0 && r < nodeCount && out->nodes[static_cast<std::size_t>(r)].parent < 0) out->roots.push_back(r);
    } else {
        for (int i = 0; i < nodeCount; ++i)
            if (out->nodes[static_cast<std::size_t>(i)].parent < 0) out->roots.push_back(i);
    }

    for (const auto& gs : model.skins) {
        GltfSkin skin;
        for (int j : gs.joints) {
            if (j < 0 || j >= nodeCount) return fail("a skin names a missing joint node");
            skin.joints.push_back(j);
        }
        if (gs.inverseBindMatrices >= 0) {
            std::vector<float> f;
            if (!floatAccessor(model, gs.inverseBindMatrices, TINYGLTF_TYPE_MAT4, f, why)) return fail(why);
            // Each joint needs one matrix of 16 floats, so a skin with 3 joints must bring exactly
            // 48.
            if (f.size() != 16 * skin.joints.size()) return fail("a skin has a different number of inverse bind matrices and joints");
            for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                glm::mat4 m;
                // The 16 floats can be copied in one go because file and glm share the
                // column-by-column layout; joint 2's matrix starts at f[32].
                std::memcpy(&m[0][0], f.data() + 16 * j, sizeof m);
                skin.inverseBind.push_back(m);
            }
        } else {
            skin.inverseBind.assign(skin.joints.size(), glm::mat4(1.0f));
        }
        out->skins.push_back(std::move(skin));
    }
    // A skinned mesh's joint indices must name joints of the skins it is drawn with.
    for (const auto& n : out->nodes) {
        if (n.mesh < 0) continue;
        // Checked per node, not per mesh, because the same mesh may be drawn by several nodes with
        // skins of different sizes. A node without a skin is not checked. The skin index itself
        // was checked while the nodes were built.
        const std::size_t jointCount = n.skin >= 0 ? out->skins[static_cast<std::size_t>(n.skin)].joints.size() : 0;
        for (const auto& prim : out->meshes[static_cast<std::size_t>(n.mesh)])
            for (const glm::vec4& j : prim.mesh->joints)
                for (int c = 0; c < 4; ++c)
                    if (n.skin >= 0 && static_cast<std::size_t>(j[c]) >= jointCount)
                        return fail("node '" + n.name + "' has a vertex bound to joint " + std::to_string(static_cast<int>(j[c])) +
                                    " of a skin with " + std::to_string(jointCount));
    }

    for (const auto& ga : model.animations) {
        GltfAnimation anim;
        anim.name = ga.name;
        for (const auto& gc : ga.channels) {
            if (gc.sampler < 0 || gc.sampler >= static_cast<int>(ga.samplers.size())) return fail("an animation channel has no sampler");
            if (gc.target_node < 0 || gc.target_node >= nodeCount) continue;  // a channel on no node animates nothing
            const auto& sampler = ga.samplers[static_cast<std::size_t>(gc.sampler)];
            GltfChannel ch;
            ch.node = gc.target_node;
            ch.path = gc.target_path;
            // glTF's default applies when the sampler names no interpolation, so this field is
            // never empty in a stored channel.
            ch.interpolation = sampler.interpolation.empty() ? "LINEAR" : sampler.interpolation;
            if (!floatAccessor(model, sampler.input, TINYGLTF_TYPE_SCALAR, ch.times, why)) return fail(why);
            // Rotations are quaternions and translations and scales have three parts. Weights come
            // as a flat run of scalars, one per morph target for each key: 2 LINEAR keys on a mesh
            // with 3 targets make 6 values.
            const int type = ch.path == "rotation" ? TINYGLTF_TYPE_VEC4 : ch.path == "weights" ? TINYGLTF_TYPE_SCALAR : TINYGLTF_TYPE_VEC3;
            // A channel that animates some other property is dropped, not treated as an error,
            // though its key times must still have been readable.
            if (ch.path != "translation" && ch.path != "rotation" && ch.path != "scale" && ch.path != "weights") continue;
            if (!floatAccessor(model, sampler.output, type, ch.values, why)) return fail(why);
            anim.channels.push_back(std::move(ch));
        }
        // An animation whose channels were all dropped is still added, so animation indices match
        // the file.
        out->animations.push_back(std::move(anim));
    }
    return out;
}

#endif

}  // namespace zk::render
