/*
 * Keeps the tree of scene objects and decides when their components come to life. SceneObjects own
 * their children and components through unique pointers, while the links back to parent and scene
 * are plain pointers. A Transform stores local values and derives world values by walking the
 * parent chain at each call, so no cached pose has to be refreshed after a move. A change of
 * active flag or parent runs down the tree through refreshHierarchy, which calls refreshActivation
 * on the components of objects whose state changed; that runs their hooks and informs the World.
 * Objects outside a scene just hold their state.
 */
#include "platform/scene.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// The lifeline is a separate allocation, so it can outlive the object. Whoever holds one, such as
// the World's queues, finds a null object after the destructor has run instead of a dangling
// pointer.
Object::Object() : lifeline_(std::make_shared<Lifeline>()) { lifeline_->object = this; }
Object::~Object() { lifeline_->object = nullptr; }

// ---- Transform

Transform* Transform::parent() const {
    SceneObject* p = owner_.parent();
    return p ? &p->transform() : nullptr;
}

glm::mat4 Transform::localMatrix() const {
    // Translate * rotate * scale, written out: the rotation's columns scaled and the position
    // as the last column, without multiplying 4x4 matrices (animated skeletons make many).
    const glm::mat3 r = glm::mat3_cast(localRotation);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(r[0] * localScale.x, 0.0f);
    m[1] = glm::vec4(r[1] * localScale.y, 0.0f);
    m[2] = glm::vec4(r[2] * localScale.z, 0.0f);
    m[3] = glm::vec4(localPosition, 1.0f);
    return m;
}

// Each ancestor multiplies from the left, so a point passes through the nearest parent first: with
// parent P and grandparent G the result is G * P * local.
glm::mat4 Transform::localToWorldMatrix() const {
    glm::mat4 m = localMatrix();
    for (Transform* p = parent(); p; p = p->parent()) m = p->localMatrix() * m;
    return m;
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::position() const {
    // The point carried up through each parent's scale, rotation and position in turn, which is
    // what the parents' matrices do to it, without building and multiplying them.
    glm::vec3 p = localPosition;
    // Scale comes first, then rotation, then position. A child at x = 1 under an unrotated parent
    // at x = 5 with scale 2 ends at 5 + 2 * 1 = 7.
    for (const Transform* t = parent(); t; t = t->parent()) p = t->localPosition + t->localRotation * (t->localScale * p);
    return p;
}

// Going through the parent's inverse matrix requires a nonzero scale on each axis all the way up,
// since a matrix with a zero scale has no inverse.
void Transform::setPosition(const glm::vec3& world) {
    Transform* p = parent();
    localPosition = p ? glm::vec3(p->worldToLocalMatrix() * glm::vec4(world, 1.0f)) : world;
}

glm::quat Transform::rotation() const {
    glm::quat q = localRotation;
    for (Transform* p = parent(); p; p = p->parent()) q = p->localRotation * q;
    return q;
}

void Transform::setRotation(const glm::quat& world) {
    Transform* p = parent();
    // Cancels the parent's world rotation: a world turn of 90 degrees under a parent turned 30
    // about the same axis is stored as 60. Normalizing keeps rounding errors from building up in
    // the stored value.
    localRotation = p ? glm::normalize(glm::inverse(p->rotation()) * world) : world;
}

// Multiplies the scales axis by axis and ignores rotations, so under a rotated parent with unequal
// scales it is an approximation of what the matrix does.
glm::vec3 Transform::lossyScale() const {
    glm::vec3 s = localScale;
    for (Transform* p = parent(); p; p = p->parent()) s *= p->localScale;
    return s;
}

// Angles are recovered from the quaternion, so reading them back after a set may give another
// triple that describes the same rotation.
glm::vec3 Transform::eulerAngles() const { return glm::degrees(glm::eulerAngles(rotation())); }
void Transform::setEulerAngles(const glm::vec3& degrees) { setRotation(glm::quat(glm::radians(degrees))); }
glm::vec3 Transform::localEulerAngles() const { return glm::degrees(glm::eulerAngles(localRotation)); }
void Transform::setLocalEulerAngles(const glm::vec3& degrees) { localRotation = glm::quat(glm::radians(degrees)); }

glm::vec3 Transform::forward() const { return glm::normalize(rotation() * glm::vec3(0, 0, 1)); }
glm::vec3 Transform::right() const { return glm::normalize(rotation() * glm::vec3(1, 0, 0)); }
glm::vec3 Transform::up() const { return glm::normalize(rotation() * glm::vec3(0, 1, 0)); }

glm::vec3 Transform::transformPoint(const glm::vec3& local) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1.0f));
}
glm::vec3 Transform::inverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 1.0f));
}
glm::vec3 Transform::transformDirection(const glm::vec3& local) const { return rotation() * local; }

void Transform::rotate(const glm::vec3& eulerDegrees, bool worldSpace) {
    glm::quat delta(glm::radians(eulerDegrees));
    // The side of the product picks the axes: delta on the left turns about the world's axes,
    // delta on the right about the object's own.
    if (worldSpace) setRotation(glm::normalize(delta * rotation()));
    else localRotation = glm::normalize(localRotation * delta);
}

void Transform::translate(const glm::vec3& delta, bool worldSpace) {
    if (worldSpace) setPosition(position() + delta);
    else setPosition(position() + rotation() * delta);
}

void Transform::lookAt(const glm::vec3& worldTarget, const glm::vec3& worldUp) {
    glm::vec3 dir = worldTarget - position();
    // A target at the object's own position gives no direction, and normalizing a zero vector
    // would yield NaN, so the rotation stays as it was.
    if (glm::length(dir) < 1e-6f) return;
    setRotation(glm::quatLookAtLH(glm::normalize(dir), worldUp));
}

// ---- Component

Component::~Component() = default;

Transform& Component::transform() const { return object_->transform(); }

World& Component::world() const {
    World* w = object_ ? object_->world() : nullptr;
    if (!w) w = World::current();
    return *w;
}

std::string Component::typeName() const {
    if (typeInfo_) return typeInfo_->name;
    if (const TypeRegistry* r = currentRegistry())
        if (const TypeInfo* info = r->find(std::type_index(typeid(*this)))) return info->name;
    return typeid(*this).name();
}

void Component::setEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    refreshActivation();
}

// Brings a component in line with its enabled flag and its object's state. onCreate runs once, the
// first time the object is active, even for a disabled component. Later changes alternate between
// onEnable and onDisable, and a call that changes nothing returns early, so repeated calls are
// harmless. Components outside a scene or about to be destroyed are left alone.
void Component::refreshActivation() {
    if (!object_ || !object_->scene_ || destroyPending()) return;
    bool objectActive = object_->activeInHierarchy();
    if (objectActive && !created_) {
        created_ = true;
        onCreate();
        if (destroyPending() || !object_) return;
    }
    // The object's state is read again here because onCreate may have deactivated it.
    bool shouldLive = enabled_ && object_->activeInHierarchy() && created_;
    if (shouldLive == live_) return;
    // The flag is set before the hooks run, so a hook that leads back into this method sees the
    // new state and does not run the same hook twice.
    live_ = shouldLive;
    object_->scene_->world().runnableChanged(*this);
    if (live_) {
        // A component disabled and enabled again before its first frame is scheduled twice; the
        // World checks started_ and runs the hook once.
        if (!started_) object_->scene_->world().scheduleFirstFrame(*this);
        onEnable();
    } else {
        onDisable();
        if (!object_->activeInHierarchy()) onDeactivatedObject();
    }
}

// ---- SceneObject

SceneObject::SceneObject(std::string n) : name(std::move(n)) {}

SceneObject::~SceneObject() {
    // Children first, then components, so references to parents stay valid while children go.
    children_.clear();
    components_.clear();
}

World* SceneObject::world() const { return scene_ ? &scene_->world() : nullptr; }

void SceneObject::setActive(bool value) {
    if (activeSelf_ == value) return;
    activeSelf_ = value;
    if (!scene_) return;
    refreshHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

// Components are touched when this object's combined state changed, but the walk goes on to the
// children either way. A child that is switched off itself stays inactive under an active parent
// and keeps its components asleep.
void SceneObject::refreshHierarchy(bool parentActive) {
    bool now = parentActive && activeSelf_;
    bool changed = now != activeInHierarchy_;
    activeInHierarchy_ = now;
    if (changed) {
        // Index loops: hooks may add components or children.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component* c = components_[i].get();
            bool wasLive = c->live_;
            c->refreshActivation();
            // A live one was told by refreshActivation; a disabled one still has Routines to end.
            if (!now && !wasLive && c->created_ && !c->destroyPending()) c->onDeactivatedObject();
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->refreshHierarchy(activeInHierarchy_);
}

void SceneObject::setSceneRecursive(Scene* scene) {
    scene_ = scene;
    for (auto& c : children_) c->setSceneRecursive(scene);
}

std::unique_ptr<SceneObject> SceneObject::detachFromParent() {
    // An object without a parent is looked up among its scene's roots, so such an object must be
    // in a scene. scene_ keeps its old value after the detach, and setParent compares against it
    // later.
    auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == this) {
            std::unique_ptr<SceneObject> self = std::move(*it);
            siblings.erase(it);
            parent_ = nullptr;
            return self;
        }
    }
    return nullptr;
}

// Refuses a move under the object itself or one of its descendants, which would cut the branch off
// as a cycle. The world pose is read before the detach, while the old parent chain still exists.
// An object outside a scene is not moved.
void SceneObject::setParent(SceneObject* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    if (newParent && (newParent == this || newParent->isDescendantOf(*this))) return;
    glm::vec3 pos = transform_.position();
    glm::quat rot = transform_.rotation();
    glm::vec3 scale = transform_.lossyScale();
    Scene* targetScene = newParent ? newParent->scene_ : scene_;
    std::unique_ptr<SceneObject> self;
    if (scene_) self = detachFromParent();
    if (!self) return;
    parent_ = newParent;
    if (newParent) newParent->children_.push_back(std::move(self));
    else targetScene->roots_.push_back(std::move(self));
    if (targetScene != scene_) setSceneRecursive(targetScene);
    if (worldPositionStays) {
        transform_.setPosition(pos);
        transform_.setRotation(rot);
        glm::vec3 parentScale = newParent ? newParent->transform_.lossyScale() : glm::vec3(1.0f);
        // An object with world scale 2 placed under a parent of world scale 4 gets a local scale
        // of 0.5. The lower bound keeps a parent scale of zero from causing a division by zero.
        transform_.localScale = scale / glm::max(parentScale, glm::vec3(1e-6f));
    }
    refreshHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

std::size_t SceneObject::siblingIndex() const {
    const auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return i;
    return 0;
}

void SceneObject::setSiblingIndex(std::size_t index) {
    auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
    std::size_t from = siblingIndex();
    // The index counts positions after the removal, so the last valid one is size - 1. Moving A to
    // 2 in A, B, C first leaves B, C and then gives B, C, A.
    index = std::min(index, siblings.size() - 1);
    auto self = std::move(siblings[from]);
    siblings.erase(siblings.begin() + static_cast<long>(from));
    siblings.insert(siblings.begin() + static_cast<long>(index), std::move(self));
}

// Follows the path one name at a time and takes the first child with a matching name, without
// trying later siblings of the same name. An empty path yields the object itself, and a trailing
// slash is ignored.
SceneObject* SceneObject::findChild(std::string_view path) const {
    const SceneObject* node = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (auto& c : node->children_)
            if (c->name == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        node = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<SceneObject*>(node);
}

AssetSource* SceneObject::nearestAssetSource() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o->assetSource_) return o->assetSource_.get();
    return nullptr;
}

bool SceneObject::isDescendantOf(const SceneObject& other) const {
    for (const SceneObject* p = parent_; p; p = p->parent_)
        if (p == &other) return true;
    return false;
}

std::string SceneObject::path() const {
    std::string p = name;
    for (const SceneObject* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
    return p;
}

Component* SceneObject::addComponent(std::unique_ptr<Component> component) {
    Component* c = component.get();
    c->object_ = this;
    if (const TypeRegistry* r = currentRegistry(); r && !c->typeInfo_) r->describe(*c);
    components_.push_back(std::move(component));
    if (scene_) {
        // Registration comes before activation because it hands out the index by which the World
        // orders the first-frame hook and the run lists. Without a scene, both steps wait until a
        // World adopts the object.
        scene_->world().registerComponent(*c);
        c->refreshActivation();
    }
    return c;
}

Component* SceneObject::getComponentByTypeName(std::string_view typeName) const {
    const TypeRegistry* r = currentRegistry();
    const TypeInfo* wanted = r ? r->find(typeName) : nullptr;
    for (auto& c : components_) {
        if (c->destroyPending()) continue;
        // A registered name also matches components of derived types through isA. A name the
        // registry does not know is compared with typeName literally, so it matches that exact
        // type.
        if (wanted && c->typeInfo() && c->typeInfo()->isA(*wanted)) return c.get();
        if (!wanted && c->typeName() == typeName) return c.get();
    }
    return nullptr;
}

// ---- Scene

Scene::~Scene() = default;

}  // namespace zk
