#pragma once
// The scene graph: SceneObjects with a Transform, components attached to them
// (Behaviours of the system and platform components), scenes, and the World
// that owns the loaded scenes and runs the frame loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/time.h"

namespace zk {

class AssetSource;
class World;
class Scene;
class SceneObject;
class Component;
class Behaviour;
struct TypeInfo;
template <class T>
class TypeBuilder;
class TypeRegistry;

// Shared between an object and every reference to it: the pointer is cleared
// when the object is destroyed, so references read as empty from then on.
struct Lifeline {
    class Object* object = nullptr;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::shared_ptr<Lifeline>& lifeline() const { return lifeline_; }
    // True once destruction was requested (the object still exists until the end of the frame).
    bool destroyPending() const { return destroyPending_; }

protected:
    void markDestroyPending() { destroyPending_ = true; }
    friend class World;

private:
    std::shared_ptr<Lifeline> lifeline_;
    bool destroyPending_ = false;
};

// A reference to a SceneObject or a component that reads as empty once its target is gone.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : life_(target ? static_cast<const Object*>(target)->lifeline() : nullptr) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const { return life_ && life_->object ? static_cast<T*>(life_->object) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    void reset() { life_.reset(); }

private:
    std::shared_ptr<Lifeline> life_;
};

// Position, rotation and scale of a SceneObject, relative to its parent.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}

    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};

    SceneObject& sceneObject() const { return owner_; }
    Transform* parent() const;

    glm::mat4 localMatrix() const;
    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;

    glm::vec3 position() const;
    void setPosition(const glm::vec3& world);
    glm::quat rotation() const;
    void setRotation(const glm::quat& world);
    glm::vec3 lossyScale() const;
    glm::vec3 eulerAngles() const;  // degrees
    void setEulerAngles(const glm::vec3& degrees);
    glm::vec3 localEulerAngles() const;
    void setLocalEulerAngles(const glm::vec3& degrees);

    glm::vec3 forward() const;  // +Z of the object in world space
    glm::vec3 right() const;
    glm::vec3 up() const;

    glm::vec3 transformPoint(const glm::vec3& local) const;
    glm::vec3 inverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 transformDirection(const glm::vec3& local) const;
    void rotate(const glm::vec3& eulerDegrees, bool worldSpace = false);
    void translate(const glm::vec3& delta, bool worldSpace = false);
    void lookAt(const glm::vec3& worldTarget, const glm::vec3& worldUp = {0, 1, 0});

private:
    SceneObject& owner_;
};

// Base of everything attached to a SceneObject. Its hooks are called by the
// frame loop in the order the World documents; a hook only runs while the
// component is enabled and its object is active in the hierarchy.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject& sceneObject() const { return *object_; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    // Enabled, and its object active in the hierarchy.
    bool isActiveAndEnabled() const { return live_; }

    const TypeInfo* typeInfo() const { return typeInfo_; }
    std::string typeName() const;

    // Wraps a callback so that it does nothing once this component is gone.
    template <class... Args>
    std::function<void(Args...)> guard(std::function<void(Args...)> fn) const {
        std::weak_ptr<Lifeline> weak = lifeline();
        return [weak, fn = std::move(fn)](Args... args) {
            auto life = weak.lock();
            if (life && life->object) fn(args...);
        };
    }

    // Lifecycle hooks.
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onFirstFrame() {}
    virtual void onFrame() {}
    virtual void onAfterFrame() {}
    virtual void onPhysicsStep() {}
    // Animation components advance their clocks and write their clips' values here, once per
    // frame after the every-frame hooks and the Routines (see World).
    virtual void onSampleAnimation() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onApplicationPause(bool /*paused*/) {}

    // Called when its object leaves the hierarchy's active state, whether or not the component
    // was enabled (a disabled Behaviour's Routines still run and end here).
    virtual void onDeactivatedObject() {}

    // After a scene file set the fields: a non-empty text names what is wrong (the load is refused).
    virtual std::string validateLoaded() const { return {}; }

private:
    friend class SceneObject;
    friend class World;
    friend class SceneLoader;
    friend class TypeRegistry;
    void refreshActivation();

    SceneObject* object_ = nullptr;
    const TypeInfo* typeInfo_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool live_ = false;
    bool started_ = false;
    std::size_t worldIndex_ = static_cast<std::size_t>(-1);
    // The per-frame hooks its type overrides (see overriddenHooks) and its places in the World's hook lists.
    unsigned hooks_ = ~0u;
    std::size_t hookSlot_[4] = {static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), static_cast<std::size_t>(-1),
                                static_cast<std::size_t>(-1)};
};

// The per-frame hooks a component type overrides. The frame loop only visits a component in
// the passes whose hook it has, so ten thousand objects with an every-frame hook cost one pass,
// not four. A hook that cannot be named from here (a private override) counts as overridden.
enum FrameHook : unsigned { kFrameHook = 1u, kAfterFrameHook = 2u, kPhysicsStepHook = 4u, kSampleAnimationHook = 8u };

template <class P>
inline constexpr bool isComponentDefaultHook = std::is_same_v<P, void (Component::*)()>;

template <class T>
constexpr unsigned overriddenHooks() {
    unsigned mask = 0;
    if constexpr (requires { &T::onFrame; }) {
        if constexpr (!isComponentDefaultHook<decltype(&T::onFrame)>) mask |= kFrameHook;
    } else {
        mask |= kFrameHook;
    }
    if constexpr (requires { &T::onAfterFrame; }) {
        if constexpr (!isComponentDefaultHook<decltype(&T::onAfterFrame)>) mask |= kAfterFrameHook;
    } else {
        mask |= kAfterFrameHook;
    }
    if constexpr (requires { &T::onPhysicsStep; }) {
        if constexpr (!isComponentDefaultHook<decltype(&T::onPhysicsStep)>) mask |= kPhysicsStepHook;
    } else {
        mask |= kPhysicsStepHook;
    }
    if constexpr (requires { &T::onSampleAnimation; }) {
        if constexpr (!isComponentDefaultHook<decltype(&T::onSampleAnimation)>) mask |= kSampleAnimationHook;
    } else {
        mask |= kSampleAnimationHook;
    }
    return mask;
}

class SceneObject : public Object {
public:
    explicit SceneObject(std::string name = "New Object");
    ~SceneObject() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool value);

    SceneObject* parent() const { return parent_; }
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return children_; }
    std::size_t childCount() const { return children_.size(); }
    SceneObject* child(std::size_t i) const { return children_.at(i).get(); }
    // Moves this object under newParent (nullptr: a root of its scene).
    void setParent(SceneObject* newParent, bool worldPositionStays = true);
    void setSiblingIndex(std::size_t index);
    std::size_t siblingIndex() const;
    // A child by name, or a descendant by "a/b/c"; inactive ones are found too.
    SceneObject* findChild(std::string_view path) const;
    bool isDescendantOf(const SceneObject& other) const;
    std::string path() const;  // names from the scene root joined by "/"

    Scene* scene() const { return scene_; }
    World* world() const;

    // Where the scene file or object template that built this object finds the assets it
    // names by path (meshes, textures); null for objects made in code. Copies share it.
    const std::shared_ptr<AssetSource>& assetSource() const { return assetSource_; }
    // The asset source of this object or of its nearest ancestor that has one.
    AssetSource* nearestAssetSource() const;

    // Components.
    Component* addComponent(std::unique_ptr<Component> component);
    template <class T, class... Args>
    T* addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        static_cast<Component*>(component.get())->hooks_ = overriddenHooks<T>();
        return static_cast<T*>(addComponent(std::move(component)));
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending()) out.push_back(t);
        return out;
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (auto* t = getComponent<T>()) return t;
        for (auto& ch : children_)
            if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto* t : getComponents<T>()) out.push_back(t);
        for (auto& ch : children_) ch->getComponentsInChildren<T>(out, includeInactive);
    }
    template <class T>
    T* getComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (auto* t = o->getComponent<T>()) return t;
        return nullptr;
    }
    Component* getComponentByTypeName(std::string_view typeName) const;

private:
    friend class World;
    friend class Scene;
    friend class Component;
    friend class SceneLoader;
    void setSceneRecursive(Scene* scene);
    void refreshHierarchy(bool parentActive);
    std::unique_ptr<SceneObject> detachFromParent();

    Transform transform_{*this};
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    SceneObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<AssetSource> assetSource_;
};

// A loaded scene: its root objects in order.
class Scene {
public:
    Scene(World& world, std::string name, int buildIndex) : world_(world), name_(std::move(name)), buildIndex_(buildIndex) {}
    ~Scene();

    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    World& world() const { return world_; }
    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return roots_; }
    bool isLoaded() const { return loaded_; }

private:
    friend class World;
    friend class SceneObject;
    World& world_;
    std::string name_;
    int buildIndex_;
    bool loaded_ = true;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

}  // namespace zk
