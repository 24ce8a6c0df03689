/*
 * Turns camera settings and the screen size into matrices, points and rays, gives a renderer its
 * own material copy, steps an object along waypoints, and registers these types by name. The
 * camera's methods build on one another: the viewport's aspect feeds the field of view, which
 * feeds the projection, and the point and ray conversions combine projection and view. They work
 * from the current transform and screen size at each call, so no cached matrix has to be
 * refreshed. The describe functions list what the registry may know of each type;
 * register_graphics adds the enumerations, the material record and its file loader, and the
 * components.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- Screen

namespace {
// Atomic, so a size set on one thread can be read on another without a lock.
std::atomic<int> g_width{1280};
std::atomic<int> g_height{720};
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
void Screen::setSize(int w, int h) {
    // A size of 0 x 0 is stored as 1 x 1, because the aspect and the screen-to-ray conversion
    // divide by these values.
    g_width = std::max(1, w);
    g_height = std::max(1, h);
}

// ---- Material

void Material::EnableKeyword(const std::string& k) {
    // The check keeps a keyword from being listed twice, so enabling it again changes nothing.
    if (!IsKeywordEnabled(k)) keywords.push_back(k);
}
void Material::DisableKeyword(const std::string& k) { std::erase(keywords, k); }
bool Material::IsKeywordEnabled(const std::string& k) const { return std::find(keywords.begin(), keywords.end(), k) != keywords.end(); }

// ---- Renderer

Material* Renderer::material() {
    // Callers must expect null: there may be no first slot, or an empty one.
    if (sharedMaterials.empty() || !sharedMaterials[0]) return nullptr;
    // The first call replaces slot 0 with a copy, so changes made through the returned pointer do
    // not reach other renderers sharing the original. The flag makes later calls reuse that copy
    // instead of copying again and adding the suffix twice. Other slots stay shared, and the slot,
    // not the caller, owns the material returned.
    if (!instanced_) {
        auto copy = std::make_shared<Material>(*sharedMaterials[0]);
        copy->name += " (Instance)";
        sharedMaterials[0] = std::move(copy);
        instanced_ = true;
    }
    return sharedMaterials[0].get();
}

void Renderer::describe(TypeBuilder<Renderer>& t) {
    // The three computed properties read the shared material through a const renderer, so looking
    // at them does not trigger the copy that material() makes. Without a material they yield a
    // zero colour, an empty list and false.
    t.field("mesh", &Renderer::mesh)
        .field("sharedMaterials", &Renderer::sharedMaterials)
        .field("morphWeights", &Renderer::morphWeights)
        .property<glm::vec4>("color", [](const Renderer& r) { return r.sharedMaterial() ? r.sharedMaterial()->color : glm::vec4(0.0f); },
                             nullptr)
        .property<std::vector<std::string>>(
            "keywords", [](const Renderer& r) { return r.sharedMaterial() ? r.sharedMaterial()->keywords : std::vector<std::string>{}; },
            nullptr)
        .property<bool>("emission", [](const Renderer& r) { return r.sharedMaterial() && r.sharedMaterial()->IsKeywordEnabled("_EMISSION"); },
                        nullptr);
}

// ---- Light, Skybox

void Light::describe(TypeBuilder<Light>& t) {
    t.field("type", &Light::type).field("color", &Light::color).field("intensity", &Light::intensity).field("range", &Light::range);
}

void Skybox::describe(TypeBuilder<Skybox>& t) { t.field("material", &Skybox::material).field("rotation", &Skybox::rotation); }

// ---- Camera

glm::vec3 Camera::position() const { return transform().position(); }
glm::vec3 Camera::forward() const { return transform().forward(); }

glm::mat4 Camera::viewMatrix() const {
    glm::vec3 eye = position();
    // lookAt wants a point to look at, not a direction, hence the eye plus the forward vector.
    return glm::lookAt(eye, eye + forward(), transform().up());
}

float Camera::viewportAspect() const {
    // rect.z and rect.w are the viewport's width and height as fractions of the screen, floored so
    // that an empty rect still gives a usable ratio. At 1280 x 720 a full rect gives about 1.78
    // and one of half the width about 0.89.
    const float w = static_cast<float>(Screen::width()) * std::max(rect.z, 1e-6f);
    const float h = static_cast<float>(Screen::height()) * std::max(rect.w, 1e-6f);
    return h > 0.0f ? w / h : 1.0f;
}

float Camera::verticalFieldOfView(float aspect) const {
    // The horizontal angle applies only to an upright viewport, narrower than high, and only when
    // it is set above zero. The negated comparison also sends a NaN aspect to the plain
    // fieldOfView.
    if (uprightHorizontalFieldOfView <= 0.0f || !(aspect > 0.0f) || aspect >= 1.0f) return fieldOfView;
    // Converts the horizontal angle to the vertical one that glm::perspective takes. With 60
    // degrees and an aspect of 0.5, the half width is tan(30) = 0.577, divided by 0.5 is 1.155,
    // and the result is about 98 degrees. The cap at 170 keeps the tangent finite and positive.
    const float halfWidth = std::tan(glm::radians(std::min(uprightHorizontalFieldOfView, 170.0f)) * 0.5f);
    return glm::degrees(2.0f * std::atan(halfWidth / aspect));
}

glm::mat4 Camera::projectionMatrix() const {
    // An all-zero cameraProjection means none is set; any other matrix replaces the computed one
    // whole, including the field of view and clip planes.
    if (cameraProjection != glm::mat4(0.0f)) return cameraProjection;
    const float aspect = viewportAspect();
    return glm::perspective(glm::radians(verticalFieldOfView(aspect)), aspect, nearClipPlane, farClipPlane);
}

glm::vec3 Camera::worldToViewportPoint(glm::vec3 world) const {
    glm::vec4 eye = viewMatrix() * glm::vec4(world, 1.0f);
    glm::vec4 clip = projectionMatrix() * eye;
    float w = std::abs(clip.w) < 1e-12f ? 1e-12f : clip.w;
    // x and y run from 0 to 1 across the viewport. The view looks down its negative z axis, so the
    // negated z is the distance in front of the camera, and negative for a point behind it.
    return {(clip.x / w + 1.0f) * 0.5f, (clip.y / w + 1.0f) * 0.5f, -eye.z};
}

glm::vec3 Camera::worldToScreenPoint(glm::vec3 world) const {
    glm::vec3 v = worldToViewportPoint(world);
    float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
    // Places the viewport inside the screen: with rect.x and rect.z both 0.5 on a 1280 wide
    // screen, v.x = 0.5 lands at (0.5 + 0.25) * 1280 = 960. The depth passes through unchanged.
    return {(rect.x + v.x * rect.z) * W, (rect.y + v.y * rect.w) * H, v.z};
}

Ray Camera::viewportPointToRay(glm::vec2 vp) const {
    glm::mat4 inv = glm::inverse(projectionMatrix() * viewMatrix());
    // Maps 0..1 to the -1..1 of clip space; the point is then taken back to the world at both ends
    // of the depth range. The ray therefore starts at the near end, not at the eye.
    glm::vec2 ndc = vp * 2.0f - 1.0f;
    glm::vec4 n = inv * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 f = inv * glm::vec4(ndc, 1.0f, 1.0f);
    glm::vec3 nearP = glm::vec3(n) / n.w, farP = glm::vec3(f) / f.w;
    return Ray{nearP, glm::normalize(farP - nearP)};
}

Ray Camera::screenPointToRay(glm::vec2 screen) const {
    float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
    // Undoes the mapping of worldToScreenPoint: 960 of 1280 with rect.x and rect.z at 0.5 gives
    // (0.75 - 0.5) / 0.5 = 0.5. The floor avoids dividing by an empty rect.
    glm::vec2 vp((screen.x / W - rect.x) / std::max(rect.z, 1e-6f), (screen.y / H - rect.y) / std::max(rect.w, 1e-6f));
    return viewportPointToRay(vp);
}

void Camera::describe(TypeBuilder<Camera>& t) {
    t.field("clearFlags", &Camera::clearFlags)
        .field("backgroundColor", &Camera::backgroundColor)
        .field("fieldOfView", &Camera::fieldOfView)
        .field("uprightHorizontalFieldOfView", &Camera::uprightHorizontalFieldOfView)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("cullingMask", &Camera::cullingMask)
        .field("rect", &Camera::rect)
        .field("depth", &Camera::depth);
}

// ---- LineRenderer

void LineRenderer::SetPosition(int index, glm::vec3 p) {
    // A bad index is logged and leaves the line as it was; this call never lengthens the list.
    if (index < 0 || index >= positionCount()) {
        logError("LineRenderer.SetPosition: index " + std::to_string(index) + " is out of range");
        return;
    }
    positions[static_cast<std::size_t>(index)] = p;
}

void LineRenderer::describe(TypeBuilder<LineRenderer>& t) {
    t.field("startWidth", &LineRenderer::startWidth)
        .field("endWidth", &LineRenderer::endWidth)
        .field("startColor", &LineRenderer::startColor)
        .field("endColor", &LineRenderer::endColor)
        .field("useWorldSpace", &LineRenderer::useWorldSpace)
        .field("positions", &LineRenderer::positions)
        .field("material", &LineRenderer::material);
}

// ---- PathMover

void PathMover::StartMoving() {
    if (waypoints.empty()) return;
    moving_ = true;
    // Moving resumes towards the waypoint it was heading for; the index restarts only if the list
    // has since become too short for it. After a finished run it still names the last waypoint, so
    // ResetToStart must come first to travel the path again.
    if (next_ >= static_cast<int>(waypoints.size())) next_ = 0;
}

glm::vec3 PathMover::where() const {
    return local ? transform().localPosition : transform().position();
}

void PathMover::place(const glm::vec3& p) {
    if (local) transform().localPosition = p;
    else transform().setPosition(p);
}

void PathMover::ResetToStart() {
    moving_ = false;
    next_ = 0;
    // Jumps to the first waypoint at once; with no waypoints the object stays where it is.
    if (!waypoints.empty()) place(waypoints[0]);
}

void PathMover::onFrame() {
    if (!moving_ || waypoints.empty()) return;
    // The distance this frame may cover. What is left after reaching a waypoint is spent towards
    // the next, so speed does not depend on where frames fall: with a budget of 1 and waypoints
    // 0.4 and 2 ahead, the object ends 1 ahead.
    float budget = speed * static_cast<float>(world().time().deltaTime);
    while (moving_ && budget > 0.0f) {
        glm::vec3 pos = where();
        glm::vec3 target = waypoints[static_cast<std::size_t>(next_)];
        float d = glm::length(target - pos);
        // Being greater than a positive budget, d cannot be zero in the division below.
        if (d > budget) {
            place(pos + (target - pos) * (budget / d));
            return;
        }
        place(target);
        budget -= d;
        if (++next_ >= static_cast<int>(waypoints.size())) {
            if (loop) next_ = 0;
            else {
                // The index stays on the last waypoint so that it remains valid after the stop.
                next_ = static_cast<int>(waypoints.size()) - 1;
                moving_ = false;
            }
        }
        // With a single waypoint, a looping path would find distance 0 on each further pass, use
        // up no budget and never leave the loop.
        if (waypoints.size() == 1) moving_ = false;
    }
}

void PathMover::describe(TypeBuilder<PathMover>& t) {
    t.field("waypoints", &PathMover::waypoints)
        .field("speed", &PathMover::speed)
        .field("loop", &PathMover::loop)
        .field("local", &PathMover::local)
        .property<bool>("moving", [](const PathMover& p) { return p.isMoving(); }, nullptr)
        .op("StartMoving", &PathMover::StartMoving)
        .op("ResetToStart", &PathMover::ResetToStart);
}

// ---- registration

void register_graphics(TypeRegistry& r) {
    r.enumeration<Camera::ClearFlags>("CameraClearFlags", {{"Skybox", Camera::ClearFlags::Skybox},
                                                           {"SolidColor", Camera::ClearFlags::SolidColor},
                                                           {"Depth", Camera::ClearFlags::Depth},
                                                           {"Nothing", Camera::ClearFlags::Nothing}});
    r.enumeration<Light::Type>("LightType", {{"Spot", Light::Type::Spot}, {"Directional", Light::Type::Directional}, {"Point", Light::Type::Point}});
    r.record<Material>("Material")
        .field("name", &Material::name)
        .field("shader", &Material::shader)
        .field("shaderSupported", &Material::shaderSupported)
        .field("color", &Material::color)
        .field("emissionColor", &Material::emissionColor)
        .field("texture", &Material::texture)
        .field("keywords", &Material::keywords);
    // The loader keeps this pointer, so the registry must outlive it.
    const TypeRegistry* reg = &r;
    // A material file: {"shader": ..., "color": [r, g, b, a], "keywords": [...], ...}.
    r.assetWithSource<Material>("Material", [reg](const std::string& bytes, const std::string& path,
                                                  const std::shared_ptr<AssetSource>& source) {
        // Parsing with exceptions off marks bad text as discarded, so syntax errors and
        // non-objects end in the same message.
        Json doc = Json::parse(bytes, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("a material is a JSON object");
        auto m = std::make_shared<Material>();
        CodecContext ctx = defaultCodecContext(*reg);
        try {
            Codec<Material>::read(*m, doc, ctx);
        } catch (const FieldError& e) {
            throw std::runtime_error(e.what());
        }
        // A material without a name takes that of its file: "mats/red.json" becomes "red". A dot
        // in first place is not taken for an extension, so ".red" stays whole.
        if (m->name.empty()) {
            auto slash = path.find_last_of('/');
            m->name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (auto dot = m->name.find_last_of('.'); dot != std::string::npos && dot > 0) m->name = m->name.substr(0, dot);
        }
        // Not among the registered fields above, so it is set here from the source the loader was
        // given.
        m->textureSource = source;
        return m;
    });
    r.add<Renderer>("Renderer");
    r.add<Light>("Light");
    r.add<Skybox>("Skybox");
    r.add<Camera>("Camera");
    r.add<LineRenderer>("LineRenderer");
    r.add<PathMover>("PathMover");
}

}  // namespace zk
