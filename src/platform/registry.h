#pragma once
// The type registry: every component type registers its name, its scene fields
// and its named operations next to the class, in plain C++:
//
//   void RecordEvent::describe(TypeBuilder<RecordEvent>& t) {
//       t.base<Behaviour>()
//        .field("messageNumber", &RecordEvent::messageNumber)
//        .op("OnClick", &RecordEvent::OnClick);
//   }
//   registry.add<RecordEvent>("RecordEvent");
//
// Scene loading, button bindings, repeating calls by name and the scenario
// driver all go through it. Fields are read and written as JSON; references
// to objects and components and assets are resolved through a CodecContext.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "platform/behaviour.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace zk {

using Json = nlohmann::json;

class TypeRegistry;
class AssetSource;
class World;

// A field or argument value that does not fit its type; the message says what was expected.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a codec needs to turn JSON into values and back.
struct CodecContext {
    const TypeRegistry* registry = nullptr;
    // Resolves {"object": "path"} or {"id": "x"} to an object; throws FieldError if it does not exist.
    std::function<SceneObject*(const Json&)> resolveObject;
    // Describes an object for output ({"object": "path"}).
    std::function<Json(const SceneObject*)> describeObject;
    // Loads an asset of a registered asset type by path; throws FieldError if it cannot.
    std::function<std::shared_ptr<void>(std::type_index, const std::string&)> loadAsset;
    // Names the asset for output (its path), or null.
    std::function<Json(const void*)> describeAsset;
};

// Maps references inside a copied hierarchy to their copies.
struct Remapper {
    std::function<Object*(Object*)> map;
};

// ---- codecs

template <class T, class Enable = void>
struct Codec;  // records and enums go through the registry (below)

template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

std::string jsonTypeName(const Json& j);

// The codecs of plain values are compiled once, in registry.cpp, not in every file that
// registers a field. Integers and floating-point numbers go through these.
Json integerJson(long long v);
Json unsignedJson(unsigned long long v);
Json floatJson(float v);
Json doubleJson(double v);
// The value of an integer field; throws FieldError on a value that is not a whole number.
long long readIntegerJson(const Json& j, bool& wasFloat, double& asFloat);
float readFloatJson(const Json& j);
double readDoubleJson(const Json& j);

template <>
struct Codec<bool> {
    static Json write(const bool& v, const CodecContext&);
    static void read(bool& v, const Json& j, const CodecContext&);
    static void remap(bool&, const Remapper&) {}
    static const char* name() { return "bool"; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Json write(const T& v, const CodecContext&) {
        if constexpr (std::is_signed_v<T>) return integerJson(static_cast<long long>(v));
        else return unsignedJson(static_cast<unsigned long long>(v));
    }
    static void read(T& v, const Json& j, const CodecContext&) {
        bool wasFloat = false;
        double asFloat = 0;
        long long i = readIntegerJson(j, wasFloat, asFloat);
        v = wasFloat ? static_cast<T>(asFloat) : static_cast<T>(i);
    }
    static void remap(T&, const Remapper&) {}
    static const char* name() { return "int"; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static Json write(const T& v, const CodecContext&) {
        if constexpr (std::is_same_v<T, float>) return floatJson(v);
        else return doubleJson(static_cast<double>(v));
    }
    static void read(T& v, const Json& j, const CodecContext&) {
        if constexpr (std::is_same_v<T, float>) v = readFloatJson(j);
        else v = static_cast<T>(readDoubleJson(j));
    }
    static void remap(T&, const Remapper&) {}
    static const char* name() { return "float"; }
};

template <>
struct Codec<std::string> {
    static Json write(const std::string& v, const CodecContext&);
    static void read(std::string& v, const Json& j, const CodecContext&);
    static void remap(std::string&, const Remapper&) {}
    static const char* name() { return "string"; }
};

template <>
struct Codec<Json> {
    static Json write(const Json& v, const CodecContext&);
    static void read(Json& v, const Json& j, const CodecContext&);
    static void remap(Json&, const Remapper&) {}
    static const char* name() { return "json"; }
};

template <>
struct Codec<glm::vec2> {
    static Json write(const glm::vec2& v, const CodecContext&);
    static void read(glm::vec2& v, const Json& j, const CodecContext&);
    static void remap(glm::vec2&, const Remapper&) {}
    static const char* name() { return "vec2"; }
};
template <>
struct Codec<glm::vec3> {
    static Json write(const glm::vec3& v, const CodecContext&);
    static void read(glm::vec3& v, const Json& j, const CodecContext&);
    static void remap(glm::vec3&, const Remapper&) {}
    static const char* name() { return "vec3"; }
};
template <>
struct Codec<glm::vec4> {
    static Json write(const glm::vec4& v, const CodecContext&);
    static void read(glm::vec4& v, const Json& j, const CodecContext&);
    static void remap(glm::vec4&, const Remapper&) {}
    static const char* name() { return "vec4"; }
};
// Quaternions are written [x, y, z, w].
template <>
struct Codec<glm::quat> {
    static Json write(const glm::quat& q, const CodecContext&);
    static void read(glm::quat& q, const Json& j, const CodecContext&);
    static void remap(glm::quat&, const Remapper&) {}
    static const char* name() { return "quat"; }
};

// References are written and read by these, whatever the referenced type: only the choice of
// the component (and the check that it fits the field) depends on it.
Json writeObjectRef(const SceneObject& object, const CodecContext& ctx);
Json writeComponentRef(const Component& component, const CodecContext& ctx);
// The object a reference {"object": "path"} names; throws FieldError if j is not a reference
// or names no object.
SceneObject& readObjectRef(const Json& j, const CodecContext& ctx);
// Resolves a component reference on an object: {"object": ..., "component": "Type"}.
Component* resolveComponentRef(SceneObject& object, const Json& j, const CodecContext& ctx,
                               Component* (*firstOfType)(SceneObject&), bool (*fits)(Component*));

template <class T>
struct Codec<Ref<T>> {
    static Json write(const Ref<T>& v, const CodecContext& ctx) {
        T* p = v.get();
        if (!p) return nullptr;
        if constexpr (std::is_base_of_v<SceneObject, T>) return writeObjectRef(*p, ctx);
        else return writeComponentRef(*p, ctx);
    }
    static void read(Ref<T>& v, const Json& j, const CodecContext& ctx) {
        if (j.is_null()) {
            v = nullptr;
            return;
        }
        SceneObject& obj = readObjectRef(j, ctx);
        if constexpr (std::is_base_of_v<SceneObject, T>) {
            v = &obj;
        } else {
            Component* c = resolveComponentRef(
                obj, j, ctx, [](SceneObject& o) -> Component* { return o.getComponent<T>(); },
                [](Component* c) { return dynamic_cast<T*>(c) != nullptr; });
            v = dynamic_cast<T*>(c);
        }
    }
    static void remap(Ref<T>& v, const Remapper& r) {
        if (T* p = v.get()) v = static_cast<T*>(r.map(p));
    }
    static const char* name() { return "reference"; }
};

template <class T>
struct Codec<std::vector<T>> {
    static Json write(const std::vector<T>& v, const CodecContext& ctx) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(Codec<T>::write(e, ctx));
        return out;
    }
    static void read(std::vector<T>& v, const Json& j, const CodecContext& ctx) {
        if (!j.is_array()) throw FieldError("expected a list, got " + jsonTypeName(j));
        std::vector<T> out(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                Codec<T>::read(out[i], j[i], ctx);
            } catch (const FieldError& e) {
                throw FieldError("element " + std::to_string(i) + ": " + e.what());
            }
        }
        v = std::move(out);
    }
    static void remap(std::vector<T>& v, const Remapper& r) {
        for (auto& e : v) Codec<T>::remap(e, r);
    }
    static const char* name() { return "list"; }
};

// Reads an asset reference ("path" or {"asset": "path"}) through the context's loader; null
// clears it. `expected` says what else the field takes, for the error.
std::shared_ptr<void> loadAssetReference(const Json& j, const CodecContext& ctx, std::type_index type, const char* expected);
template <class T>
void readAssetReference(std::shared_ptr<T>& v, const Json& j, const CodecContext& ctx, const char* expected) {
    v = std::static_pointer_cast<T>(loadAssetReference(j, ctx, std::type_index(typeid(T)), expected));
}
// The asset's name for output (its path), or null.
Json writeAssetReference(const void* asset, const CodecContext& ctx);

// Assets ({"asset": "path"}) of types registered with TypeRegistry::asset.
template <class T>
struct Codec<std::shared_ptr<T>> {
    static Json write(const std::shared_ptr<T>& v, const CodecContext& ctx) { return writeAssetReference(v.get(), ctx); }
    static void read(std::shared_ptr<T>& v, const Json& j, const CodecContext& ctx) {
        readAssetReference(v, j, ctx, "an asset {\"asset\": \"path\"}");
    }
    static void remap(std::shared_ptr<T>&, const Remapper&) {}
    static const char* name() { return "asset"; }
};

// Records and enumerations: described in the registry at run time.
struct RecordField {
    std::string name;
    std::function<Json(const void*, const CodecContext&)> write;
    std::function<void(void*, const Json&, const CodecContext&)> read;
    std::function<void(void*, const Remapper&)> remap;
};
struct RecordInfo {
    std::string name;
    std::vector<RecordField> fields;
};
void addRecordField(RecordInfo& info, const std::string& name, std::function<Json(const void*, const CodecContext&)> write,
                    std::function<void(void*, const Json&, const CodecContext&)> read,
                    std::function<void(void*, const Remapper&)> remap);
struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, long long>> values;
};

const RecordInfo& recordInfoFor(const CodecContext& ctx, std::type_index type, const char* cppName);
const EnumInfo* enumInfoFor(const CodecContext& ctx, std::type_index type);
Json writeRecord(const RecordInfo& info, const void* value, const CodecContext& ctx);
void readRecord(const RecordInfo& info, void* value, const Json& j, const CodecContext& ctx);
void remapRecord(const CodecContext* ctx, std::type_index type, void* value, const Remapper& r);

template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static Json write(const T& v, const CodecContext& ctx) {
        if (const EnumInfo* info = enumInfoFor(ctx, typeid(T)))
            for (auto& [n, val] : info->values)
                if (val == static_cast<long long>(v)) return n;
        return static_cast<long long>(v);
    }
    static void read(T& v, const Json& j, const CodecContext& ctx) {
        if (j.is_number_integer()) {
            v = static_cast<T>(j.get<long long>());
            return;
        }
        if (j.is_string()) {
            if (const EnumInfo* info = enumInfoFor(ctx, typeid(T))) {
                for (auto& [n, val] : info->values)
                    if (n == j.get<std::string>()) {
                        v = static_cast<T>(val);
                        return;
                    }
                std::string names;
                for (auto& [n, val] : info->values) names += (names.empty() ? "" : ", ") + n;
                throw FieldError("unknown value \"" + j.get<std::string>() + "\" of " + info->name + " (one of " + names + ")");
            }
        }
        throw FieldError("expected an enumeration value, got " + jsonTypeName(j));
    }
    static void remap(T&, const Remapper&) {}
    static const char* name() { return "enum"; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_class_v<T> && !IsRef<T>::value && !IsVector<T>::value &&
                                 !IsSharedPtr<T>::value && !std::is_same_v<T, std::string> &&
                                 !std::is_same_v<T, Json> && !std::is_same_v<T, glm::vec2> &&
                                 !std::is_same_v<T, glm::vec3> && !std::is_same_v<T, glm::vec4> &&
                                 !std::is_same_v<T, glm::quat>>> {
    static Json write(const T& v, const CodecContext& ctx) {
        return writeRecord(recordInfoFor(ctx, typeid(T), typeid(T).name()), &v, ctx);
    }
    static void read(T& v, const Json& j, const CodecContext& ctx) {
        readRecord(recordInfoFor(ctx, typeid(T), typeid(T).name()), &v, j, ctx);
    }
    static void remap(T& v, const Remapper& r) { remapRecord(nullptr, typeid(T), &v, r); }
    static const char* name() { return "record"; }
};

// ---- type information

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<Json(const Component&, const CodecContext&)> get;
    std::function<void(Component&, const Json&, const CodecContext&)> set;
    std::function<void(const Component&, Component&)> copy;
    std::function<void(Component&, const Remapper&)> remap;
};

enum class ArgKind { None, Int, Float, String, Bool, Object, Component };

// The argument of a call by name, as a binding or the scenario driver passes it.
struct OpArg {
    Json value;  // int, float, string or bool arguments
    SceneObject* object = nullptr;
    Component* component = nullptr;
};

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> invoke;  // throws FieldError on a bad argument
};

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    const TypeInfo* base = nullptr;
    std::function<std::unique_ptr<Component>()> factory;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    unsigned hooks = ~0u;  // overriddenHooks<T>() of the registered type

    const FieldInfo* findField(std::string_view fieldName) const;
    const OperationInfo* findOperation(std::string_view opName) const;
    bool isA(const TypeInfo& other) const;
    std::vector<const FieldInfo*> allFields() const;  // base fields first

    void addField(const std::string& fieldName, const char* typeName, decltype(FieldInfo::get) get, decltype(FieldInfo::set) set,
                  decltype(FieldInfo::copy) copy, decltype(FieldInfo::remap) remap);
    void addOperation(const std::string& opName, ArgKind arg, decltype(OperationInfo::invoke) invoke);
};

// The accessors of a member field, one type per (class, member type) pair, not per field: the
// member pointer is data, so every field of a type and class shares one compiled accessor.
namespace field_access {
template <class T, class M>
struct Get {
    M T::*member;
    Json operator()(const Component& c, const CodecContext& ctx) const { return Codec<M>::write(static_cast<const T&>(c).*member, ctx); }
};
template <class T, class M>
struct Set {
    M T::*member;
    void operator()(Component& c, const Json& j, const CodecContext& ctx) const { Codec<M>::read(static_cast<T&>(c).*member, j, ctx); }
};
template <class T, class M>
struct Copy {
    M T::*member;
    void operator()(const Component& src, Component& dst) const { static_cast<T&>(dst).*member = static_cast<const T&>(src).*member; }
};
template <class T, class M>
struct Remap {
    M T::*member;
    void operator()(Component& c, const Remapper& r) const { Codec<M>::remap(static_cast<T&>(c).*member, r); }
};
template <class R, class M>
struct RecordWrite {
    M R::*member;
    Json operator()(const void* p, const CodecContext& ctx) const { return Codec<M>::write(static_cast<const R*>(p)->*member, ctx); }
};
template <class R, class M>
struct RecordRead {
    M R::*member;
    void operator()(void* p, const Json& j, const CodecContext& ctx) const { Codec<M>::read(static_cast<R*>(p)->*member, j, ctx); }
};
template <class R, class M>
struct RecordRemap {
    M R::*member;
    void operator()(void* p, const Remapper& r) const { Codec<M>::remap(static_cast<R*>(p)->*member, r); }
};
}  // namespace field_access

template <class T>
class TypeBuilder;

class TypeRegistry {
public:
    TypeRegistry();
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // Registers T under name and lets T::describe add its fields and operations.
    template <class T>
    TypeBuilder<T> add(const std::string& name);
    // Registers T without a describe function; fill it through the returned builder.
    template <class T>
    TypeBuilder<T> type(const std::string& name);

    template <class R>
    class RecordBuilder {
    public:
        RecordBuilder(RecordInfo& info) : info_(info) {}
        template <class M>
        RecordBuilder& field(const std::string& name, M R::*member) {
            addRecordField(info_, name, field_access::RecordWrite<R, M>{member}, field_access::RecordRead<R, M>{member},
                           field_access::RecordRemap<R, M>{member});
            return *this;
        }

    private:
        RecordInfo& info_;
    };

    template <class R>
    RecordBuilder<R> record(const std::string& name) {
        auto& info = records_[std::type_index(typeid(R))];
        info.name = name;
        info.fields.clear();
        return RecordBuilder<R>(info);
    }
    template <class E>
    void enumeration(const std::string& name, std::vector<std::pair<std::string, E>> values) {
        EnumInfo info{name, {}};
        for (auto& [n, v] : values) info.values.emplace_back(n, static_cast<long long>(v));
        enums_[std::type_index(typeid(E))] = std::move(info);
    }
    // Asset types a scene can name ({"asset": "path"}): loader from the file's bytes and its path.
    template <class A>
    void asset(const std::string& name, std::function<std::shared_ptr<A>(const std::string& bytes, const std::string& path)> loader) {
        assetLoaders_[std::type_index(typeid(A))] =
            AssetLoader{name, [loader](const std::string& bytes, const std::string& path, const std::shared_ptr<AssetSource>&)
                                  -> std::shared_ptr<void> { return loader(bytes, path); }};
    }
    // An asset that names further assets by path (a material's texture): its loader is also
    // handed the source the asset came from, to find them later.
    template <class A>
    void assetWithSource(const std::string& name,
                         std::function<std::shared_ptr<A>(const std::string& bytes, const std::string& path,
                                                          const std::shared_ptr<AssetSource>& source)>
                             loader) {
        assetLoaders_[std::type_index(typeid(A))] =
            AssetLoader{name, [loader](const std::string& bytes, const std::string& path, const std::shared_ptr<AssetSource>& source)
                                  -> std::shared_ptr<void> { return loader(bytes, path, source); }};
    }

    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index type) const;
    template <class T>
    const TypeInfo* find() const {
        return find(std::type_index(typeid(T)));
    }
    const RecordInfo* findRecord(std::type_index type) const;
    const EnumInfo* findEnum(std::type_index type) const;
    struct AssetLoader {
        std::string name;
        std::function<std::shared_ptr<void>(const std::string&, const std::string&, const std::shared_ptr<AssetSource>&)> load;
    };
    const AssetLoader* findAssetLoader(std::type_index type) const;
    std::vector<const TypeInfo*> types() const;

    // Creates a component of a registered type (its typeInfo set); nullptr for unknown or abstract types.
    std::unique_ptr<Component> create(std::string_view name) const;
    // Sets the type information of a component made with `new` (addComponent<T>()).
    const TypeInfo* describe(Component& c) const;

    // Calls operation `op` on c; false if c's type has no such operation. Throws FieldError on a bad argument.
    bool invoke(Component& c, std::string_view op, const OpArg& arg = {}) const;

    // Reads and writes a field as JSON; false if the type has no such field.
    std::optional<Json> getField(const Component& c, std::string_view field, const CodecContext& ctx) const;
    bool setField(Component& c, std::string_view field, const Json& value, const CodecContext& ctx) const;

    TypeInfo& infoForBuilder(std::type_index type, const std::string& name);

private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
    std::unordered_map<std::type_index, RecordInfo> records_;
    std::unordered_map<std::type_index, EnumInfo> enums_;
    std::unordered_map<std::type_index, AssetLoader> assetLoaders_;
};

// The registry that component code can reach (the World's).
const TypeRegistry* currentRegistry();
CodecContext defaultCodecContext(const TypeRegistry& registry);

template <class A>
inline A decodeArg(const OpArg& arg) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, SceneObject*>) {
        return arg.object;
    } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Component, std::remove_pointer_t<D>>) {
        if (arg.component) return dynamic_cast<D>(arg.component);
        if (arg.object) return arg.object->getComponent<std::remove_pointer_t<D>>();
        return nullptr;
    } else {
        D value{};
        CodecContext ctx;
        ctx.registry = currentRegistry();
        if (arg.value.is_null()) throw FieldError("the operation needs an argument");
        Codec<D>::read(value, arg.value, ctx);
        return value;
    }
}

template <class A>
constexpr ArgKind argKindOf() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>) return ArgKind::Bool;
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return ArgKind::Int;
    else if constexpr (std::is_floating_point_v<D>) return ArgKind::Float;
    else if constexpr (std::is_same_v<D, std::string>) return ArgKind::String;
    else if constexpr (std::is_same_v<D, SceneObject*>) return ArgKind::Object;
    else return ArgKind::Component;
}

template <class T>
class TypeBuilder {
public:
    TypeBuilder(TypeRegistry& registry, TypeInfo& info) : registry_(registry), info_(info) {}

    TypeBuilder& name(const std::string& n) {
        (void)n;  // the name is given to TypeRegistry::add; kept for the describe style
        return *this;
    }

    template <class B>
    TypeBuilder& base() {
        static_assert(std::is_base_of_v<B, T>);
        info_.base = registry_.find<B>();
        return *this;
    }

    template <class C, class M>
    TypeBuilder& field(const std::string& fieldName, M C::*member) {
        static_assert(std::is_base_of_v<C, T>, "the field must belong to the type or one of its bases");
        M T::*m = member;
        info_.addField(fieldName, Codec<M>::name(), field_access::Get<T, M>{m}, field_access::Set<T, M>{m},
                       field_access::Copy<T, M>{m}, field_access::Remap<T, M>{m});
        return *this;
    }

    // A field read and written through functions (for state kept behind accessors).
    template <class V>
    TypeBuilder& property(const std::string& fieldName, std::function<V(const T&)> getter, std::function<void(T&, const V&)> setter) {
        FieldInfo f;
        f.name = fieldName;
        f.typeName = Codec<V>::name();
        f.get = [getter](const Component& c, const CodecContext& ctx) { return Codec<V>::write(getter(static_cast<const T&>(c)), ctx); };
        if (setter) {
            f.set = [setter](Component& c, const Json& j, const CodecContext& ctx) {
                V v{};
                Codec<V>::read(v, j, ctx);
                setter(static_cast<T&>(c), v);
            };
            f.copy = [getter, setter](const Component& src, Component& dst) { setter(static_cast<T&>(dst), getter(static_cast<const T&>(src))); };
        }
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class C, class R>
    TypeBuilder& op(const std::string& opName, R (C::*fn)()) {
        static_assert(std::is_base_of_v<C, T>);
        info_.addOperation(opName, ArgKind::None, Invoke<C, R>{fn});
        return *this;
    }
    template <class C, class R, class A>
    TypeBuilder& op(const std::string& opName, R (C::*fn)(A)) {
        static_assert(std::is_base_of_v<C, T>);
        info_.addOperation(opName, argKindOf<A>(), InvokeWith<C, R, A>{fn});
        return *this;
    }

private:
    // The calls of operations, one type per signature (like the field accessors).
    template <class C, class R>
    struct Invoke {
        R (C::*fn)();
        void operator()(Component& c, const OpArg&) const {
            call(static_cast<T&>(c), [this](T& t) { return (t.*fn)(); });
        }
    };
    template <class C, class R, class A>
    struct InvokeWith {
        R (C::*fn)(A);
        void operator()(Component& c, const OpArg& arg) const {
            auto value = decodeArg<A>(arg);
            call(static_cast<T&>(c), [&](T& t) { return (t.*fn)(value); });
        }
    };

    // A Routine returned by an operation is started on the component (a Behaviour); other results are dropped.
    template <class F>
    static void call(T& target, F&& f) {
        using R = decltype(f(target));
        if constexpr (std::is_same_v<R, Routine>) {
            if constexpr (std::is_base_of_v<Behaviour, T>) {
                target.StartRoutine(f(target));
            } else {
                (void)f(target);
            }
        } else {
            (void)f(target);
        }
    }

    TypeRegistry& registry_;
    TypeInfo& info_;
};

template <class T>
TypeBuilder<T> TypeRegistry::type(const std::string& name) {
    TypeInfo& info = infoForBuilder(std::type_index(typeid(T)), name);
    info.hooks = overriddenHooks<T>();
    if constexpr (!std::is_same_v<T, Component> && !std::is_same_v<T, Behaviour>) {
        if (!info.base) info.base = std::is_base_of_v<Behaviour, T> ? find<Behaviour>() : find<Component>();
    }
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        info.factory = [] { return std::unique_ptr<Component>(new T()); };
    }
    return TypeBuilder<T>(*this, info);
}

template <class T>
TypeBuilder<T> TypeRegistry::add(const std::string& name) {
    TypeBuilder<T> builder = type<T>(name);
    if constexpr (requires(TypeBuilder<T>& b) { T::describe(b); }) {
        T::describe(builder);
    }
    return builder;
}

}  // namespace zk
