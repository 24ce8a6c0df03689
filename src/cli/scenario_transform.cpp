// The scenario step that checks where an object is: its parent, its layer (or the layer of
// its whole subtree) and its local or world position, rotation and scale.
//
//   {"expect_transform": {"object": PATH, "parent": PATH | null, "layer": N, "subtree_layer": N,
//                         "local_position": [x,y,z], "local_rotation": [x,y,z,w], "local_scale": [x,y,z],
//                         "position": [x,y,z], "rotation": [x,y,z,w], "tolerance": T}}
//
// Rotations compare as rotations: q and -q are the same one.

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/scene.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

namespace {

// Reads exactly n numbers; key serves only to name the culprit in the message.
std::vector<float> numbers(const json& v, std::size_t n, const std::string& key) {
    if (!v.is_array() || v.size() != n) throw ScenarioFormatError("expect_transform: \"" + key + "\" takes " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (auto& e : v) {
        if (!e.is_number()) throw ScenarioFormatError("expect_transform: \"" + key + "\" takes " + std::to_string(n) + " numbers");
        out.push_back(e.get<float>());
    }
    return out;
}

// Both overloads print in the order the scenario uses, with w last for a quaternion, so a reported
// value can be compared with the step directly.
std::string text(const glm::vec3& v) { return json::array({v.x, v.y, v.z}).dump(); }
std::string text(const glm::quat& q) { return json::array({q.x, q.y, q.z, q.w}).dump(); }

// A key the step does not give is not checked. The same holds for checkRotation.
void checkVector(const json& spec, const std::string& key, const glm::vec3& actual, float tolerance, const std::string& path) {
    if (!spec.contains(key)) return;
    auto e = numbers(spec[key], 3, key);
    glm::vec3 expected(e[0], e[1], e[2]);
    // The tolerance applies to each axis by itself, not to the distance. At 1e-4, an offset of
    // 0.00009 on all three axes passes although the points are about 0.00016 apart.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(expected[i] - actual[i]) > tolerance)
            throw ExpectationFailed(key + " of \"" + path + "\" is " + text(actual));
}

void checkRotation(const json& spec, const std::string& key, const glm::quat& actual, float tolerance, const std::string& path) {
    if (!spec.contains(key)) return;
    auto e = numbers(spec[key], 4, key);
    // The step lists w last and the constructor wants it first. The values are compared as
    // written, so a unit rotation is matched only by a unit quaternion.
    glm::quat expected(e[3], e[0], e[1], e[2]);
    auto near = [&](const glm::quat& a) {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(a[i] - expected[i]) > tolerance) return false;
        return true;
    };
    // Both signs are tried. With [0, 0, 0, 1] expected and [0, 0, 0, -1] actual, the first test
    // sees w off by 2, and the second matches exactly.
    if (!near(actual) && !near(-actual)) throw ExpectationFailed(key + " of \"" + path + "\" is " + text(actual));
}

// The first object of the subtree (root first) that is not on the layer, or null.
const SceneObject* offLayer(const SceneObject& root, int layer) {
    // Returns the object itself rather than a yes or no, so that the caller can name the offender
    // and its layer.
    if (root.layer != layer) return &root;
    for (auto& child : root.children())
        if (const SceneObject* o = offLayer(*child, layer)) return o;
    return nullptr;
}

}  // namespace

void registerTransformSteps() {
    ScenarioExtensions::instance().addStep("expect_transform", [](ScenarioRun& run, const json& step) {
        const json& v = step["expect_transform"];
        if (!v.is_object() || !v.contains("object") || !v["object"].is_string())
            throw ScenarioFormatError("expect_transform is {\"object\": PATH, ...}");
        // Unknown keys are refused because an absent key means no check: a misspelt "postion"
        // would otherwise test nothing and let the step pass.
        static const std::vector<std::string> keys = {"object", "parent", "layer", "subtree_layer", "local_position", "local_rotation",
                                                      "local_scale", "position", "rotation", "tolerance"};
        for (auto& [k, unused] : v.items())
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) throw ScenarioFormatError("expect_transform: unknown key \"" + k + "\"");
        const std::string path = v["object"].get<std::string>();
        World& world = run.app().world();
        SceneObject* object = world.findByPath(path);
        if (!object) throw ExpectationFailed("no object at \"" + path + "\"");
        float tolerance = 1e-4f;
        if (v.contains("tolerance")) {
            if (!v["tolerance"].is_number()) throw ScenarioFormatError("expect_transform: \"tolerance\" is a number");
            tolerance = v["tolerance"].get<float>();
        }

        // An absent "parent" and a null one differ. Absent skips the check, while null leaves
        // expected at nullptr and so demands an object without a parent.
        if (v.contains("parent")) {
            const json& p = v["parent"];
            SceneObject* expected = nullptr;
            if (p.is_string()) {
                expected = world.findByPath(p.get<std::string>());
                // A path that leads nowhere has to fail here. Otherwise expected would stay null,
                // and an object without a parent would pass as if null had been written.
                if (!expected) throw ExpectationFailed("no object at \"" + p.get<std::string>() + "\"");
            } else if (!p.is_null()) {
                throw ScenarioFormatError("expect_transform: \"parent\" is an object path or null");
            }
            if (object->parent() != expected)
                throw ExpectationFailed("the parent of \"" + path + "\" is " +
                                        (object->parent() ? "\"" + object->parent()->path() + "\"" : std::string("none")));
        }
        // Both keys take a layer number and share the message; they differ only in how far they
        // look.
        for (const char* key : {"layer", "subtree_layer"}) {
            if (!v.contains(key)) continue;
            // Only JSON integers are accepted, so 3.0 is refused where 3 is fine.
            if (!v[key].is_number_integer()) throw ScenarioFormatError(std::string("expect_transform: \"") + key + "\" is a layer number");
            const int layer = v[key].get<int>();
            // "layer" looks at the object alone, "subtree_layer" at the object and all its
            // descendants. Either way off is the object to blame, or null when the check holds.
            const SceneObject* off = std::string(key) == "layer" ? (object->layer == layer ? nullptr : object) : offLayer(*object, layer);
            if (off) throw ExpectationFailed("\"" + off->path() + "\" is on layer " + std::to_string(off->layer));
        }
        // Local values are the stored fields, and world values come from the transform's methods.
        // The first mismatch throws, so later keys are then not compared.
        const Transform& t = object->transform();
        checkVector(v, "local_position", t.localPosition, tolerance, path);
        checkRotation(v, "local_rotation", t.localRotation, tolerance, path);
        checkVector(v, "local_scale", t.localScale, tolerance, path);
        checkVector(v, "position", t.position(), tolerance, path);
        checkRotation(v, "rotation", t.rotation(), tolerance, path);
    });
}

}  // namespace zk
