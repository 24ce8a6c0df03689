/*
 * Answers overlap and ray queries for boxes and spheres and turns overlaps into trigger reports.
 * World-space shapes are built from the transform at each query, so no pose is kept here. In each
 * physics step the stepper compares the pairs that overlap now with those kept from the previous
 * step and hands the differences to the delivery functions. Receivers run during that step and may
 * destroy colliders, so pairs are held through Ref and tested before use. Raycasts do not use the
 * stepper's state; they ask the world for its colliders.
 */
#include "platform/physics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

namespace {

// An oriented box in world space: centre, unit axes and half extents.
struct Obb {
    glm::vec3 c;
    glm::vec3 axis[3];
    glm::vec3 half;
};

// Splits each matrix column into a unit axis and its length, and folds the length into the half
// extent: size 2 under scale 3 gives half 2 * 0.5 * 3 = 3. Later tests can then work in world
// units without the scale.
Obb obbOf(const BoxCollider& b) {
    const Transform& t = b.transform();
    const glm::mat4 m = t.localToWorldMatrix();
    Obb o;
    o.c = glm::vec3(m * glm::vec4(b.center, 1.0f));
    for (int i = 0; i < 3; ++i) {
        glm::vec3 col(m[i]);
        float len = glm::length(col);
        // An axis scaled to nothing has no direction to normalise, so a coordinate axis stands in
        // and the half extent stays practically zero.
        o.axis[i] = len > 1e-12f ? col / len : glm::vec3(i == 0, i == 1, i == 2);
        o.half[i] = std::abs(b.size[i]) * 0.5f * len;
    }
    return o;
}

// Clamps the offset from the centre along each box axis. A point inside is not clamped and comes
// back as itself, so its distance to the box is zero.
glm::vec3 closestPointOnObb(const Obb& o, glm::vec3 p) {
    glm::vec3 d = p - o.c;
    glm::vec3 q = o.c;
    for (int i = 0; i < 3; ++i) {
        float dist = std::clamp(glm::dot(d, o.axis[i]), -o.half[i], o.half[i]);
        q += dist * o.axis[i];
    }
    return q;
}

// Looks for an axis on which the projections of the boxes are disjoint: three face axes of each
// box, then the nine cross products of their edges. One such axis proves separation. The
// comparisons are strict, so boxes that just touch overlap.
bool obbOverlap(const Obb& a, const Obb& b) {
    float R[3][3], AbsR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = glm::dot(a.axis[i], b.axis[j]);
            // Nearly parallel edges have a cross product close to zero, where rounding alone could
            // look like a gap. The small addition tips such cases towards overlap.
            AbsR[i][j] = std::abs(R[i][j]) + 1e-6f;
        }
    glm::vec3 tw = b.c - a.c;
    float t[3] = {glm::dot(tw, a.axis[0]), glm::dot(tw, a.axis[1]), glm::dot(tw, a.axis[2])};
    for (int i = 0; i < 3; ++i) {
        float ra = a.half[i], rb = b.half[0] * AbsR[i][0] + b.half[1] * AbsR[i][1] + b.half[2] * AbsR[i][2];
        if (std::abs(t[i]) > ra + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        float ra = a.half[0] * AbsR[0][j] + a.half[1] * AbsR[1][j] + a.half[2] * AbsR[2][j], rb = b.half[j];
        if (std::abs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) > ra + rb) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The other two axes of each box, taken cyclically: i = 0 gives 1 and 2. The cross
            // product is not normalised, which is harmless because the distance and both radii
            // carry the same factor.
            int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = a.half[i1] * AbsR[i2][j] + a.half[i2] * AbsR[i1][j];
            float rb = b.half[j1] * AbsR[i][j2] + b.half[j2] * AbsR[i][j1];
            if (std::abs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
        }
    return true;
}

}  // namespace

// ---- BoxCollider

void BoxCollider::worldBounds(glm::vec3& mn, glm::vec3& mx) const {
    Obb o = obbOf(*this);
    glm::vec3 ext(0.0f);
    // Each axis adds its absolute share to every world coordinate, so rotation widens the bounds:
    // a square of half 1 turned by 45 degrees reaches about 1.41.
    for (int i = 0; i < 3; ++i) ext += glm::abs(o.axis[i]) * o.half[i];
    mn = o.c - ext;
    mx = o.c + ext;
}

// Narrows the interval [tmin, tmax] by the slab between each pair of opposite faces; the ray hits
// if something remains after all three. The normal belongs to the slab entered last. The direction
// must be unit length for the result to be a distance.
bool BoxCollider::intersectRay(glm::vec3 origin, glm::vec3 dir, float maxDistance, float* distance, glm::vec3* normal) const {
    Obb o = obbOf(*this);
    glm::vec3 d = origin - o.c;
    float tmin = 0.0f, tmax = maxDistance;
    glm::vec3 n(0.0f);
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        float e = glm::dot(d, o.axis[i]);
        float f = glm::dot(dir, o.axis[i]);
        if (std::abs(e) > o.half[i]) inside = false;
        // A ray parallel to the faces never crosses them, and dividing by f would blow up. It
        // misses when it starts outside the slab; otherwise this axis sets no limit.
        if (std::abs(f) < 1e-9f) {
            if (std::abs(e) > o.half[i]) return false;
            continue;
        }
        // With half 1, e = -5 and f = 1 the faces lie at 4 and 6, and the normal points against
        // the axis. With e = 5 and f = -1 they come out as 6 and 4, so they are swapped and the
        // normal points along it.
        float t1 = (-o.half[i] - e) / f, t2 = (o.half[i] - e) / f;
        float sign = -1.0f;
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1.0f;
        }
        if (t1 > tmin) {
            tmin = t1;
            n = o.axis[i] * sign;
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    // No face was entered from outside, so the normal is set to face back along the ray. An origin
    // exactly on a face counts as inside.
    if (inside) {
        tmin = 0.0f;
        n = -dir;
    }
    *distance = tmin;
    *normal = n;
    return true;
}

void BoxCollider::describe(TypeBuilder<BoxCollider>& t) {
    t.field("size", &BoxCollider::size);
}

// ---- SphereCollider

glm::vec3 SphereCollider::worldCenter() const { return transform().transformPoint(center); }

// Takes the largest absolute scale so that the shape stays a sphere: radius 0.5 under scale (1,
// -3, 2) becomes 1.5.
float SphereCollider::worldRadius() const {
    glm::vec3 s = glm::abs(transform().lossyScale());
    return radius * std::max({s.x, s.y, s.z});
}

void SphereCollider::worldBounds(glm::vec3& mn, glm::vec3& mx) const {
    glm::vec3 c = worldCenter();
    float r = worldRadius();
    mn = c - glm::vec3(r);
    mx = c + glm::vec3(r);
}

bool SphereCollider::intersectRay(glm::vec3 origin, glm::vec3 dir, float maxDistance, float* distance, glm::vec3* normal) const {
    glm::vec3 c = worldCenter();
    float r = worldRadius();
    glm::vec3 m = origin - c;
    // Solves the ray and sphere quadratic with its leading coefficient dropped, which holds only
    // for a unit direction. A centre 5 ahead with radius 1 gives b = -5, cc = 24, disc = 1 and t =
    // 4.
    float b = glm::dot(m, dir);
    float cc = glm::dot(m, m) - r * r;
    if (cc <= 0.0f) {
        *distance = 0.0f;
        *normal = -dir;
        return true;
    }
    // The origin is known to be outside here, so a centre behind it means a miss. Before the
    // inside test this would wrongly reject rays that start inside and head outwards.
    if (b > 0.0f) return false;
    float disc = b * b - cc;
    if (disc < 0.0f) return false;
    float t = -b - std::sqrt(disc);
    if (t > maxDistance) return false;
    *distance = t;
    *normal = glm::normalize(origin + dir * t - c);
    return true;
}

void SphereCollider::describe(TypeBuilder<SphereCollider>& t) {
    t.field("radius", &SphereCollider::radius);
}

// ---- overlap

bool collidersOverlap(const Collider& a, const Collider& b) {
    auto* sa = dynamic_cast<const SphereCollider*>(&a);
    auto* sb = dynamic_cast<const SphereCollider*>(&b);
    auto* ba = dynamic_cast<const BoxCollider*>(&a);
    auto* bb = dynamic_cast<const BoxCollider*>(&b);
    if (sa && sb) {
        float r = sa->worldRadius() + sb->worldRadius();
        glm::vec3 d = sa->worldCenter() - sb->worldCenter();
        return glm::dot(d, d) <= r * r;
    }
    if ((sa && bb) || (ba && sb)) {
        const SphereCollider& s = sa ? *sa : *sb;
        const BoxCollider& box = ba ? *ba : *bb;
        Obb o = obbOf(box);
        glm::vec3 c = s.worldCenter();
        // A sphere centre inside the box gives a zero offset, so containment counts as overlap
        // too.
        glm::vec3 d = closestPointOnObb(o, c) - c;
        return glm::dot(d, d) <= s.worldRadius() * s.worldRadius();
    }
    if (ba && bb) return obbOverlap(obbOf(*ba), obbOf(*bb));
    // Another shape: fall back to the bounds.
    glm::vec3 amin, amax, bmin, bmax;
    a.worldBounds(amin, amax);
    b.worldBounds(bmin, bmax);
    return glm::all(glm::lessThanEqual(amin, bmax)) && glm::all(glm::lessThanEqual(bmin, amax));
}

// ---- reports

static void deliverTo(SceneObject& target, Collider& about, TriggerEvent event) {
    Ref<Collider> aboutRef(&about);
    for (auto* c : target.getComponents<Component>()) {
        // TriggerReceiver is not derived from Component, so the cast goes across to another base
        // of the same object and gives null for components that do not implement it.
        auto* receiver = dynamic_cast<TriggerReceiver*>(c);
        if (!receiver || !c->isActiveAndEnabled()) continue;
        if (!aboutRef) return;  // a receiver destroyed the collider
        switch (event) {
            case TriggerEvent::Enter: receiver->onTriggerEnter(about); break;
            case TriggerEvent::Stay: receiver->onTriggerStay(about); break;
            case TriggerEvent::Exit: receiver->onTriggerExit(about); break;
        }
    }
}

void deliverTriggerReport(Collider& volume, Collider& other, TriggerEvent event) {
    // Both handles are taken before the first delivery, since its receivers may destroy either
    // collider. The second delivery needs both: one supplies the target object, the other is the
    // subject.
    Ref<Collider> v(&volume), o(&other);
    deliverTo(volume.sceneObject(), other, event);
    if (v && o && &other.sceneObject() != &volume.sceneObject()) deliverTo(other.sceneObject(), volume, event);
}

namespace {

// Remembers which pairs overlapped in the last step. A pair that touches for two steps and then
// parts yields Enter, Stay, Exit.
class TriggerStepper {
public:
    explicit TriggerStepper(World& world) : world_(world) {}

    void step() {
        const std::vector<Collider*> colliders = activeColliders();
        std::map<Key, Pair> now;
        for (auto* volume : colliders) {
            if (!volume->isTrigger) continue;
            for (auto* other : colliders) {
                if (other == volume || &other->sceneObject() == &volume->sceneObject()) continue;
                // A pair of triggers is reported once, for the first of them.
                if (other->isTrigger && other < volume) continue;
                if (!collidersOverlap(*volume, *other)) continue;
                now.emplace(Key{volume, other}, Pair{Ref<Collider>(volume), Ref<Collider>(other)});
            }
        }
        // Leaving first (also colliders that were destroyed or switched off), then entering and staying.
        std::vector<Pair> left;
        for (auto& [key, pair] : overlapping_)
            if (!now.count(key)) left.push_back(pair);
        std::vector<std::pair<Pair, TriggerEvent>> reports;
        for (auto& [key, pair] : now) reports.emplace_back(pair, overlapping_.count(key) ? TriggerEvent::Stay : TriggerEvent::Enter);
        // The new state is stored before any receiver runs, and delivery works on local copies of
        // the pairs, so callbacks do not disturb the maps being compared.
        overlapping_ = std::move(now);
        for (auto& pair : left)
            if (pair.volume && pair.other) deliverTriggerReport(*pair.volume, *pair.other, TriggerEvent::Exit);
        for (auto& [pair, event] : reports)
            if (pair.volume && pair.other) deliverTriggerReport(*pair.volume, *pair.other, event);
    }

private:
    using Key = std::pair<const Collider*, const Collider*>;
    // The map key holds bare addresses for comparison only; delivery goes through these handles,
    // which can tell that a collider is gone.
    struct Pair {
        Ref<Collider> volume;
        Ref<Collider> other;
    };

    // The colliders that take part now, in the world's order. Every step asks, so the world's
    // colliders are found again only when its components changed; whether each one is active
    // is asked at every step.
    std::vector<Collider*> activeColliders() {
        // found_ forces the first search even if the world's revision equals the initial 0.
        if (foundAtRevision_ != world_.componentsRevision() || !found_) {
            everyCollider_ = world_.findObjectsOfType<Collider>(true);
            foundAtRevision_ = world_.componentsRevision();
            found_ = true;
        }
        std::vector<Collider*> active;
        for (auto* c : everyCollider_)
            if (!c->destroyPending() && c->isActiveAndEnabled() && c->sceneObject().activeInHierarchy()) active.push_back(c);
        return active;
    }

    World& world_;
    std::map<Key, Pair> overlapping_;
    std::vector<Collider*> everyCollider_;
    std::uint64_t foundAtRevision_ = 0;
    bool found_ = false;
};

}  // namespace

// The closure shares ownership of the stepper, so copies of it use the same remembered pairs. The
// stepper refers back to the world, which must outlive it. Each call adds another stepper with its
// own pairs.
void installPhysics(World& world) {
    auto stepper = std::make_shared<TriggerStepper>(world);
    world.addPhysicsStepper([stepper](double) { stepper->step(); });
}

// ---- raycasts

bool raycast(const World& world, const Ray& ray, RaycastHit* hit, float maxDistance, unsigned layerMask) {
    glm::vec3 dir = ray.direction;
    float len = glm::length(dir);
    if (len < 1e-12f) return false;
    // Normalised here because the intersection tests rely on it; callers may pass a direction of
    // other lengths.
    dir /= len;
    RaycastHit best;
    bool found = false;
    for (auto* c : world.findObjectsOfType<Collider>()) {
        int layer = c->sceneObject().layer;
        // The range is checked before the shift, because shifting by a negative count or by 32 or
        // more is undefined.
        if (layer < 0 || layer > 31 || !(layerMask & (1u << layer))) continue;
        float d;
        glm::vec3 n;
        // Once something is hit, its distance becomes the limit for the rest: after a hit at 4, a
        // surface at 6 is rejected inside the test. At equal distances the collider found first is
        // kept.
        if (!c->intersectRay(ray.origin, dir, found ? best.distance : maxDistance, &d, &n)) continue;
        if (found && d >= best.distance) continue;
        best = RaycastHit{c, ray.origin + dir * d, n, d};
        found = true;
    }
    // The caller's hit is written only on success, and may be null when just the answer matters.
    if (found && hit) *hit = best;
    return found;
}

// The shared fields are registered on Collider alone, and both shapes refer to it as their base.
void register_physics(TypeRegistry& r) {
    r.type<Collider>("Collider").field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
    r.add<BoxCollider>("BoxCollider").base<Collider>();
    r.add<SphereCollider>("SphereCollider").base<Collider>();
}

}  // namespace zk
