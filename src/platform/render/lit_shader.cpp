/*
 * Assembles GLSL source text for one variant of the mesh shader. Both stages start with the same
 * header, whose version line must come first and whose defines switch the #ifdef blocks in the
 * fixed bodies. The fragment stage is glued from a head, one generated line per light and a tail,
 * so neither half compiles alone. The key packs the same choices into an integer that can identify
 * a built shader.
 */
#include "platform/render/lit_shader.h"

namespace zk::render {

namespace {

// Morph targets add their weighted offsets first; a skinned mesh then blends its joints'
// matrices by the vertex's weights (glTF 2.0 skinning), before the model matrix.
const char* kVertexBody = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aJoints;
layout(location = 4) in vec4 aWeights;
layout(location = 5) in vec3 aMorph0;
layout(location = 6) in vec3 aMorph1;
layout(location = 7) in vec3 aMorph2;
layout(location = 8) in vec3 aMorph3;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMatrix;
#ifdef SKINNED
uniform mat4 uJoints[64];
#endif
#ifdef MORPHED
uniform vec4 uMorphWeights;
#endif
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
#ifdef MORPHED
    vec4 local = vec4(aPos + uMorphWeights.x * aMorph0 + uMorphWeights.y * aMorph1 +
                      uMorphWeights.z * aMorph2 + uMorphWeights.w * aMorph3, 1.0);
#else
    vec4 local = vec4(aPos, 1.0);
#endif
    vec3 normal = aNormal;
#ifdef SKINNED
    ivec4 j = min(ivec4(aJoints), ivec4(63));  // the joints past the array are not drawn moved
    mat4 skin = aWeights.x * uJoints[j.x] + aWeights.y * uJoints[j.y] + aWeights.z * uJoints[j.z] + aWeights.w * uJoints[j.w];
    local = skin * local;
    normal = mat3(skin) * normal;
#endif
    vec4 world = uModel * local;
    vWorld = world.xyz;
    vNormal = uNormalMatrix * normal;
    vUv = vec2(aUv.x, 1.0 - aUv.y);  // texture rows are stored top first
    gl_Position = uViewProj * world;
}
)";

const char* kFragmentHead = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform vec3 uAmbient;
uniform vec3 uEmission;
uniform vec4 uLightPosition[4];   // xyz (point lights)
uniform vec4 uLightDirection[4];  // xyz (directional lights), w: range (point lights)
uniform vec3 uLightColor[4];      // colour times intensity
out vec4 fragColor;
vec3 directionalLight(int i, vec3 n) {
    vec3 toLight = -normalize(uLightDirection[i].xyz);
    return uLightColor[i] * max(dot(n, toLight), 0.0);
}
vec3 pointLight(int i, vec3 n) {
    vec3 d = uLightPosition[i].xyz - vWorld;
    float dist = length(d);
    vec3 toLight = d / max(dist, 1e-5);
    float k = clamp(1.0 - dist / max(uLightDirection[i].w, 1e-5), 0.0, 1.0);
    return uLightColor[i] * max(dot(n, toLight), 0.0) * (k * k);
}
void main() {
    vec4 base = uColor;
#ifdef TEXTURED
    base *= texture(uTexture, vUv);
#endif
#ifdef UNLIT
    fragColor = vec4(base.rgb + uEmission, base.a);
#else
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = uAmbient;
)";

const char* kFragmentTail = R"(
    fragColor = vec4(base.rgb * light + uEmission, base.a);
#endif
}
)";

std::string header(const LitVariant& v) {
    std::string s = "#version 330 core\n";
    if (v.skinned) s += "#define SKINNED\n";
    if (v.morphed) s += "#define MORPHED\n";
    if (v.textured) s += "#define TEXTURED\n";
    if (v.unlit) s += "#define UNLIT\n";
    return s;
}

}  // namespace

// Bits 0 to 3 hold the flags, the light count starts at bit 4 and the point light mask at bit 8.
// Mask bits past the count are dropped, as they do not change the source: textured with 2 lights
// and mask 6 keeps mask 2, giving 4 + 32 + 512 = 548. Unlit variants ignore lights altogether.
std::uint32_t LitVariant::key() const {
    const int lights = unlit ? 0 : lightCount;
    const std::uint32_t points = unlit ? 0u : pointLights & ((1u << lights) - 1u);
    return (skinned ? 1u : 0u) | (morphed ? 2u : 0u) | (textured ? 4u : 0u) | (unlit ? 8u : 0u) |
           static_cast<std::uint32_t>(lights) << 4 | points << 8;
}

std::string litVertexSource(const LitVariant& v) { return header(v) + kVertexBody; }

// With 2 lights and mask 2 this adds directionalLight(0, n) and then pointLight(1, n). The index
// is a literal, so it must match the slot where the caller stores that light's uniforms.
std::string litFragmentSource(const LitVariant& v) {
    std::string s = header(v) + kFragmentHead;
    // Each light in its own line, in the order given, so the sum is the same as a loop's.
    if (!v.unlit)
        for (int i = 0; i < v.lightCount && i < LitVariant::kMaxLights; ++i)
            s += std::string("    light += ") + ((v.pointLights >> i) & 1u ? "pointLight(" : "directionalLight(") +
                 std::to_string(i) + ", n);\n";
    return s + kFragmentTail;
}

}  // namespace zk::render
