/*
 * Produces triangle meshes, either as built-in shapes or from a JSON document, and checks that
 * their arrays fit together. Positions, normals and uvs are parallel arrays addressed by one index
 * list, three indices to a triangle. The shapes wind their triangles counter-clockwise seen from
 * outside, so that face direction agrees with the normals. Loading reads the arrays, fills in
 * missing indices and normals, and ends with the same validation that other callers can use.
 */
#include "platform/render/mesh.h"

#include <cmath>

#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>

namespace zk::render {

namespace {

// Corners run counter-clockwise seen from the normal's side, which holds only while u x v equals
// normal; swapping u and v would turn the face inside out. Indices are offset by the vertices
// already present: a second face has base 4 and adds 4,5,6 and 4,6,7.
void addFace(Mesh& m, glm::vec3 normal, glm::vec3 u, glm::vec3 v) {
    // A face of the unit cube: centre at normal/2, spanned by u and v (u x v == normal).
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    const glm::vec3 c = normal * 0.5f;
    const glm::vec3 corners[4] = {c - u * 0.5f - v * 0.5f, c + u * 0.5f - v * 0.5f, c + u * 0.5f + v * 0.5f,
                                  c - u * 0.5f + v * 0.5f};
    const glm::vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(corners[i]);
        m.normals.push_back(normal);
        m.uvs.push_back(uv[i]);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

}  // namespace

// addFace puts the face at z = 0.5, so it is moved back to the origin's plane; the normal stays
// +z.
Mesh Mesh::quad() {
    Mesh m;
    addFace(m, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    for (auto& p : m.positions) p.z = 0;
    return m;
}

// Faces share no vertices, because each corner needs a different normal per face: 24 vertices and
// 36 indices in all.
Mesh Mesh::cube() {
    Mesh m;
    addFace(m, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    addFace(m, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0});
    addFace(m, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    addFace(m, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    addFace(m, {0, 1, 0}, {1, 0, 0}, {0, 0, -1});
    addFace(m, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
    return m;
}

// A grid of rings by segments with radius 0.5, where the normal is the unit position. The last
// column repeats the first at the same place but with u = 1 rather than 0, so the texture does not
// run backwards across the seam. 16 segments give 8 rings, hence 9 rows of 17 vertices, 153 in
// all.
Mesh Mesh::sphere(int segments) {
    segments = std::max(segments, 3);
    const int rings = std::max(segments / 2, 2);
    Mesh m;
    for (int r = 0; r <= rings; ++r) {
        const float v = static_cast<float>(r) / rings;
        const float theta = v * glm::pi<float>();  // from the south pole up
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / segments;
            const float phi = u * glm::two_pi<float>();
            const glm::vec3 n(std::sin(theta) * std::sin(phi), -std::cos(theta), std::sin(theta) * std::cos(phi));
            m.positions.push_back(n * 0.5f);
            m.normals.push_back(n);
            m.uvs.emplace_back(u, v);
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r) {
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            // a and b lie on the lower row, c and d right above them. With 16 segments, r = 1 and
            // s = 2 give 19, 20, 36 and 37. At the poles one triangle of each pair has no area.
            const std::uint32_t a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    }
    return m;
}

// Radius 0.5 and y from -1 to 1, so it is 2 units high. The caps repeat the rim positions because
// their normals point along y while the side's point outward.
Mesh Mesh::cylinder(int segments) {
    segments = std::max(segments, 3);
    Mesh m;
    // Side: two rows of vertices with outward normals.
    for (int s = 0; s <= segments; ++s) {
        const float u = static_cast<float>(s) / segments;
        const float phi = u * glm::two_pi<float>();
        const glm::vec3 n(std::sin(phi), 0, std::cos(phi));
        for (float y : {-1.0f, 1.0f}) {
            m.positions.push_back(n * 0.5f + glm::vec3(0, y, 0));
            m.normals.push_back(n);
            m.uvs.emplace_back(u, y < 0 ? 0.0f : 1.0f);
        }
    }
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
        // Vertices alternate bottom and top, so a and c are the lower corners and b and d the
        // upper ones.
        const std::uint32_t a = 2 * s, b = a + 1, c = a + 2, d = a + 3;
        m.indices.insert(m.indices.end(), {a, c, d, a, d, b});
    }
    // Caps: a centre vertex and a ring each.
    for (float y : {-1.0f, 1.0f}) {
        const glm::vec3 n(0, y, 0);
        const auto centre = static_cast<std::uint32_t>(m.positions.size());
        m.positions.emplace_back(0, y, 0);
        m.normals.push_back(n);
        m.uvs.emplace_back(0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s) {
            const float phi = static_cast<float>(s) / segments * glm::two_pi<float>();
            const glm::vec3 d(std::sin(phi), 0, std::cos(phi));
            m.positions.push_back(d * 0.5f + glm::vec3(0, y, 0));
            m.normals.push_back(n);
            m.uvs.emplace_back(0.5f + d.x * 0.5f, 0.5f + d.z * 0.5f);
        }
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            const std::uint32_t a = centre + 1 + s, b = a + 1;
            // The ring runs from +z towards +x, which is counter-clockwise seen from above; the
            // bottom cap swaps a and b to face down.
            if (y > 0)
                m.indices.insert(m.indices.end(), {centre, a, b});
            else
                m.indices.insert(m.indices.end(), {centre, b, a});
        }
    }
    return m;
}

// Replaces any existing normals and expects the indices to be in range. The cross product is left
// unnormalised while summing, so larger triangles weigh more at a shared vertex. A vertex with no
// triangles, or whose sum is zero, gets +z instead of a division by zero.
void Mesh::computeNormals() {
    normals.assign(positions.size(), glm::vec3(0));
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const glm::vec3& a = positions[indices[i]];
        const glm::vec3& b = positions[indices[i + 1]];
        const glm::vec3& c = positions[indices[i + 2]];
        const glm::vec3 n = glm::cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) normals[indices[i + k]] += n;
    }
    for (auto& n : normals) {
        const float len = glm::length(n);
        n = len > 0 ? n / len : glm::vec3(0, 0, 1);
    }
}

// Returns the first problem found, or an empty string when the mesh passes. Joints, morph targets
// and uvs are optional, but when present must match the position count.
std::string Mesh::validate() const {
    if (!joints.empty() && (joints.size() != positions.size() || weights.size() != positions.size()))
        return "a skinned mesh needs one joint set and one weight set per position";
    for (const auto& target : morphPositions)
        if (target.size() != positions.size()) return "a morph target needs one offset per position";
    if (positions.empty()) return "mesh has no positions";
    if (indices.empty() || indices.size() % 3 != 0) return "mesh index count must be a positive multiple of 3";
    if (normals.size() != positions.size()) return "mesh needs one normal per position";
    if (!uvs.empty() && uvs.size() != positions.size()) return "mesh needs one uv per position or none";
    for (std::uint32_t i : indices)
        if (i >= positions.size()) return "mesh index " + std::to_string(i) + " is out of range";
    return {};
}

std::optional<Mesh> Mesh::load(std::string_view bytes, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Mesh> {
        if (error) *error = "mesh file: " + why;
        return std::nullopt;
    };
    // The last argument turns exceptions off, so bad input comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("top level must be an object");
    if (!doc.contains("format") || doc["format"] != "zarvik-mesh") return fail("\"format\" must be \"zarvik-mesh\"");
    if (!doc.contains("version") || doc["version"] != 1) return fail("unsupported \"version\" (expected 1)");

    // A missing key succeeds and leaves out empty, which makes normals and uvs optional; positions
    // are therefore checked separately below. The group test keeps the loops that read 2 or 3
    // values at a time within the array.
    auto floats = [&](const char* key, std::size_t group, std::vector<float>& out, std::string& why) {
        if (!doc.contains(key)) return true;
        const auto& a = doc[key];
        if (!a.is_array()) {
            why = std::string("\"") + key + "\" must be an array of numbers";
            return false;
        }
        out.reserve(a.size());
        for (const auto& v : a) {
            if (!v.is_number() || !std::isfinite(v.get<double>())) {
                why = std::string("\"") + key + "\" holds a value that is not a finite number";
                return false;
            }
            out.push_back(v.get<float>());
        }
        if (out.size() % group != 0) {
            why = std::string("\"") + key + "\" length must be a multiple of " + std::to_string(group);
            return false;
        }
        return true;
    };

    if (!doc.contains("positions")) return fail("\"positions\" is missing");
    std::vector<float> p, n, t;
    std::string why;
    if (!floats("positions", 3, p, why) || !floats("normals", 3, n, why) || !floats("uvs", 2, t, why)) return fail(why);
    Mesh m;
    for (std::size_t i = 0; i < p.size(); i += 3) m.positions.emplace_back(p[i], p[i + 1], p[i + 2]);
    for (std::size_t i = 0; i < n.size(); i += 3) m.normals.emplace_back(n[i], n[i + 1], n[i + 2]);
    for (std::size_t i = 0; i < t.size(); i += 2) m.uvs.emplace_back(t[i], t[i + 1]);

    if (doc.contains("indices")) {
        const auto& a = doc["indices"];
        if (!a.is_array()) return fail("\"indices\" must be an array of integers");
        for (const auto& v : a) {
            if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<long long>() >= 0))
                return fail("\"indices\" holds a value that is not a non-negative integer");
            const auto idx = v.get<unsigned long long>();
            // Compared at full width before narrowing, since 4294967296 would otherwise turn into
            // index 0. It also lets computeNormals run before validate.
            if (idx >= m.positions.size()) return fail("index " + std::to_string(idx) + " is out of range");
            m.indices.push_back(static_cast<std::uint32_t>(idx));
        }
    } else {
        // Without indices the positions are taken in order, so 6 positions make 2 separate
        // triangles.
        for (std::uint32_t i = 0; i < m.positions.size(); ++i) m.indices.push_back(i);
    }
    // Skipped for a bad index count, so that validate reports the count, which it tests before the
    // normals.
    if (m.normals.empty() && !m.indices.empty() && m.indices.size() % 3 == 0) m.computeNormals();
    if (std::string problem = m.validate(); !problem.empty()) return fail(problem);
    return m;
}

}  // namespace zk::render
