/*
 * Turns field values into JSON and back, and keeps the tables that describe component types,
 * records, enums and asset loaders. The codecs report bad input by throwing FieldError, and
 * readRecord adds the field name on the way out. Component lookups go through TypeInfo, whose base
 * pointers link a type to the types it derives from. Helpers that get a CodecContext use its
 * registry first and fall back to the one of the current World.
 */
#include "platform/registry.h"

#include "platform/world.h"

namespace zk {

// The article is part of the text because callers append it straight after "got ", as in "expected
// a number, got a string".
std::string jsonTypeName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

Json integerJson(long long v) { return v; }
Json unsignedJson(unsigned long long v) { return v; }
Json floatJson(float v) { return v; }
Json doubleJson(double v) { return v; }

long long readIntegerJson(const Json& j, bool& wasFloat, double& asFloat) {
    wasFloat = false;
    if (j.is_number_integer()) return j.get<long long>();
    if (j.is_number_float() && j.get<double>() == static_cast<double>(static_cast<long long>(j.get<double>()))) {
        wasFloat = true;
        asFloat = j.get<double>();
        return 0;
    }
    throw FieldError("expected an integer, got " + jsonTypeName(j));
}

float readFloatJson(const Json& j) {
    // is_number covers integers too, so 2 is accepted and becomes 2.0.
    if (!j.is_number()) throw FieldError("expected a number, got " + jsonTypeName(j));
    return j.get<float>();
}

double readDoubleJson(const Json& j) {
    if (!j.is_number()) throw FieldError("expected a number, got " + jsonTypeName(j));
    return j.get<double>();
}

Json Codec<bool>::write(const bool& v, const CodecContext&) { return v; }
// Besides true and false, the integers 0 and 1 are accepted; 2 and 1.0 both throw.
void Codec<bool>::read(bool& v, const Json& j, const CodecContext&) {
    if (j.is_boolean()) v = j.get<bool>();
    else if (j.is_number_integer() && (j.get<long long>() == 0 || j.get<long long>() == 1)) v = j.get<long long>() == 1;
    else throw FieldError("expected a boolean, got " + jsonTypeName(j));
}

Json Codec<std::string>::write(const std::string& v, const CodecContext&) { return v; }
void Codec<std::string>::read(std::string& v, const Json& j, const CodecContext&) {
    // Null reads as an empty string, so after a write the two can no longer be told apart.
    if (j.is_null()) {
        v.clear();
        return;
    }
    if (!j.is_string()) throw FieldError("expected a string, got " + jsonTypeName(j));
    v = j.get<std::string>();
}

Json Codec<Json>::write(const Json& v, const CodecContext&) { return v; }
void Codec<Json>::read(Json& v, const Json& j, const CodecContext&) { v = j; }

namespace {

// out must have room for N floats in a row; the vector codecs pass the address of x and rely on
// the components lying next to each other. The size is checked before anything is stored, but a
// bad element throws after the ones before it have been written.
template <int N>
void readFloats(float* out, const Json& j, const char* what) {
    if (!j.is_array() || j.size() != static_cast<std::size_t>(N))
        throw FieldError(std::string("expected ") + what + " (an array of " + std::to_string(N) + " numbers), got " + jsonTypeName(j));
    for (int i = 0; i < N; ++i) {
        if (!j[i].is_number()) throw FieldError(std::string("expected ") + what + ": element " + std::to_string(i) + " is not a number");
        out[i] = j[i].get<float>();
    }
}

}  // namespace

Json Codec<glm::vec2>::write(const glm::vec2& v, const CodecContext&) { return Json::array({v.x, v.y}); }
void Codec<glm::vec2>::read(glm::vec2& v, const Json& j, const CodecContext&) { readFloats<2>(&v.x, j, "a vector of 2"); }
Json Codec<glm::vec3>::write(const glm::vec3& v, const CodecContext&) { return Json::array({v.x, v.y, v.z}); }
void Codec<glm::vec3>::read(glm::vec3& v, const Json& j, const CodecContext&) { readFloats<3>(&v.x, j, "a vector of 3"); }
Json Codec<glm::vec4>::write(const glm::vec4& v, const CodecContext&) { return Json::array({v.x, v.y, v.z, v.w}); }
void Codec<glm::vec4>::read(glm::vec4& v, const Json& j, const CodecContext&) { readFloats<4>(&v.x, j, "a vector of 4"); }
Json Codec<glm::quat>::write(const glm::quat& q, const CodecContext&) { return Json::array({q.x, q.y, q.z, q.w}); }
void Codec<glm::quat>::read(glm::quat& q, const Json& j, const CodecContext&) {
    // Goes through a local array because the JSON order is x, y, z, w while the glm constructor
    // takes w first: [0, 0, 0, 1] becomes quat(1, 0, 0, 0), the identity. It also leaves q
    // unchanged when reading fails.
    float f[4];
    readFloats<4>(f, j, "a rotation [x, y, z, w]");
    q = glm::quat(f[3], f[0], f[1], f[2]);
}

Json writeObjectRef(const SceneObject& object, const CodecContext& ctx) {
    // Without a describeObject callback only the bare name is written, which readObjectRef does
    // not accept, as it wants an object.
    return ctx.describeObject ? ctx.describeObject(&object) : Json(object.name);
}

Json writeComponentRef(const Component& component, const CodecContext& ctx) {
    Json out = ctx.describeObject ? ctx.describeObject(&component.sceneObject()) : Json::object();
    // A description that is not an object, say "Player", is wrapped as {"object": "Player"} so
    // that the component name can be added beside it.
    if (!out.is_object()) out = Json{{"object", out}};
    out["component"] = component.typeName();
    return out;
}

SceneObject& readObjectRef(const Json& j, const CodecContext& ctx) {
    // Null is refused here as well, since the function returns a reference; a caller that allows
    // empty references has to handle null first.
    if (!j.is_object()) throw FieldError("expected a reference {\"object\": \"path\"}, got " + jsonTypeName(j));
    return *ctx.resolveObject(j);
}

// Accepts a plain path or {"asset": path}. Null gives a null pointer without needing a loader,
// while a path with no loadAsset callback in the context throws.
std::shared_ptr<void> loadAssetReference(const Json& j, const CodecContext& ctx, std::type_index type, const char* expected) {
    if (j.is_null()) return nullptr;
    std::string path;
    if (j.is_string()) path = j.get<std::string>();
    else if (j.is_object() && j.contains("asset") && j["asset"].is_string()) path = j["asset"].get<std::string>();
    else throw FieldError(std::string("expected ") + expected + ", got " + jsonTypeName(j));
    if (!ctx.loadAsset) throw FieldError("no asset source to load \"" + path + "\" from");
    return ctx.loadAsset(type, path);
}

Json writeAssetReference(const void* asset, const CodecContext& ctx) {
    // A missing asset is written as null, which loadAssetReference reads back as a null pointer.
    if (!asset) return nullptr;
    return ctx.describeAsset ? ctx.describeAsset(asset) : Json(nullptr);
}

void addRecordField(RecordInfo& info, const std::string& name, std::function<Json(const void*, const CodecContext&)> write,
                    std::function<void(void*, const Json&, const CodecContext&)> read,
                    std::function<void(void*, const Remapper&)> remap) {
    info.fields.push_back(RecordField{name, std::move(write), std::move(read), std::move(remap)});
}

void TypeInfo::addField(const std::string& fieldName, const char* typeName, decltype(FieldInfo::get) get,
                        decltype(FieldInfo::set) set, decltype(FieldInfo::copy) copy, decltype(FieldInfo::remap) remap) {
    fields.push_back(FieldInfo{fieldName, typeName, std::move(get), std::move(set), std::move(copy), std::move(remap)});
}

void TypeInfo::addOperation(const std::string& opName, ArgKind arg, decltype(OperationInfo::invoke) invoke) {
    operations.push_back(OperationInfo{opName, arg, std::move(invoke)});
}

// With a "component" key, the first component whose type is the named one or derives from it is
// taken; without it, firstOfType chooses by the field's own type. Either way the result is
// non-null, as each miss throws.
Component* resolveComponentRef(SceneObject& object, const Json& j, const CodecContext& ctx,
                               Component* (*firstOfType)(SceneObject&), bool (*fits)(Component*)) {
    Component* c = nullptr;
    if (j.contains("component")) {
        if (!j["component"].is_string()) throw FieldError("\"component\" must be a type name");
        std::string type = j["component"].get<std::string>();
        const TypeRegistry* reg = ctx.registry ? ctx.registry : currentRegistry();
        const TypeInfo* wanted = reg ? reg->find(type) : nullptr;
        if (!wanted) throw FieldError("unknown component type \"" + type + "\"");
        for (auto& comp : object.components())
            if (comp->typeInfo() && comp->typeInfo()->isA(*wanted)) {
                c = comp.get();
                break;
            }
        if (!c) throw FieldError("object \"" + object.path() + "\" has no " + type + " component");
        // The name comes from the data and may belong to a registered type unrelated to the field,
        // so the match is also tested against the field's C++ type.
        if (!fits(c)) throw FieldError("component " + type + " on \"" + object.path() + "\" is not of the field's type");
    } else {
        c = firstOfType(object);
        if (!c) throw FieldError("object \"" + object.path() + "\" has no component of the field's type");
    }
    return c;
}

// An unregistered record throws here, whereas enumInfoFor returns null and leaves the decision to
// its caller.
const RecordInfo& recordInfoFor(const CodecContext& ctx, std::type_index type, const char* cppName) {
    const TypeRegistry* reg = ctx.registry ? ctx.registry : currentRegistry();
    const RecordInfo* info = reg ? reg->findRecord(type) : nullptr;
    if (!info) throw FieldError(std::string("record type ") + cppName + " is not registered");
    return *info;
}

const EnumInfo* enumInfoFor(const CodecContext& ctx, std::type_index type) {
    const TypeRegistry* reg = ctx.registry ? ctx.registry : currentRegistry();
    return reg ? reg->findEnum(type) : nullptr;
}

Json writeRecord(const RecordInfo& info, const void* value, const CodecContext& ctx) {
    Json out = Json::object();
    for (auto& f : info.fields) out[f.name] = f.write(value, ctx);
    return out;
}

// Keys missing from the JSON leave their fields as they were, and an unknown key throws. Fields
// are read in turn straight into value, so those handled before an error keep their new contents.
void readRecord(const RecordInfo& info, void* value, const Json& j, const CodecContext& ctx) {
    if (!j.is_object()) throw FieldError("expected a " + info.name + " object, got " + jsonTypeName(j));
    for (auto& [key, v] : j.items()) {
        const RecordField* field = nullptr;
        for (auto& f : info.fields)
            if (f.name == key) field = &f;
        if (!field) throw FieldError("unknown field \"" + key + "\" of " + info.name);
        try {
            field->read(value, v, ctx);
        } catch (const FieldError& e) {
            // Each nesting level puts its key in front, so a bad x inside pos reads "pos: x:
            // expected a number, got a string".
            throw FieldError(key + ": " + e.what());
        }
    }
}

void remapRecord(const CodecContext* ctx, std::type_index type, void* value, const Remapper& r) {
    // Unlike the reading helpers, this one accepts a null ctx, and a type without a record entry
    // is passed over silently.
    const TypeRegistry* reg = ctx && ctx->registry ? ctx->registry : currentRegistry();
    const RecordInfo* info = reg ? reg->findRecord(type) : nullptr;
    if (!info) return;
    for (auto& f : info->fields) f.remap(value, r);
}

// ---- TypeInfo

const FieldInfo* TypeInfo::findField(std::string_view fieldName) const {
    // Walks from the type itself towards its bases, so a field declared in a derived type hides
    // one of the same name further up.
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& f : t->fields)
            if (f.name == fieldName) return &f;
    return nullptr;
}

const OperationInfo* TypeInfo::findOperation(std::string_view opName) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (auto& o : t->operations)
            if (o.name == opName) return &o;
    return nullptr;
}

bool TypeInfo::isA(const TypeInfo& other) const {
    // Compares addresses, not names, so both descriptions have to come from the same registry.
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

std::vector<const FieldInfo*> TypeInfo::allFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t; t = t->base) chain.push_back(t);
    std::vector<const FieldInfo*> out;
    // The chain was gathered from derived to base and is read backwards, so base fields come
    // first: "enabled" of Component precedes the fields of a type built on it. A name declared at
    // two levels is listed twice.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto& f : (*it)->fields) out.push_back(&f);
    return out;
}

// ---- TypeRegistry

TypeRegistry::TypeRegistry() {
    // The base types every component type can name as its base.
    type<Component>("Component").property<bool>(
        "enabled", [](const Component& c) { return c.enabled(); }, [](Component& c, const bool& v) { c.setEnabled(v); });
    type<Behaviour>("Behaviour").base<Component>();
}

// Asking again for a known C++ type returns the existing entry and ignores the name given, so
// later calls add to the same description.
TypeInfo& TypeRegistry::infoForBuilder(std::type_index type, const std::string& name) {
    auto it = byType_.find(type);
    if (it != byType_.end()) return *it->second;
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->type = type;
    TypeInfo* raw = info.get();
    // byName_ owns the description and byType_ only points to it.
    byName_[name] = std::move(info);
    byType_[type] = raw;
    if (name != "Component") {
        // A type's base defaults to Behaviour or Component until describe says otherwise.
        raw->base = nullptr;
    }
    return *raw;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

const RecordInfo* TypeRegistry::findRecord(std::type_index type) const {
    auto it = records_.find(type);
    return it == records_.end() ? nullptr : &it->second;
}

const EnumInfo* TypeRegistry::findEnum(std::type_index type) const {
    auto it = enums_.find(type);
    return it == enums_.end() ? nullptr : &it->second;
}

const TypeRegistry::AssetLoader* TypeRegistry::findAssetLoader(std::type_index type) const {
    auto it = assetLoaders_.find(type);
    return it == assetLoaders_.end() ? nullptr : &it->second;
}

std::vector<const TypeInfo*> TypeRegistry::types() const {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : byName_) out.push_back(t.get());
    return out;
}

// Gives null for an unknown name and for a type without a factory. The new component is linked to
// its description and hooks here, so invoke, getField and setField need no lookup by C++ type.
std::unique_ptr<Component> TypeRegistry::create(std::string_view name) const {
    const TypeInfo* info = find(name);
    if (!info || !info->factory) return nullptr;
    auto c = info->factory();
    c->typeInfo_ = info;
    c->hooks_ = info->hooks;
    return c;
}

// Does the same linking for a component that already exists, found by its dynamic type. With an
// unregistered type the component is left unchanged and null is returned.
const TypeInfo* TypeRegistry::describe(Component& c) const {
    const TypeInfo* info = find(std::type_index(typeid(c)));
    if (info) {
        c.typeInfo_ = info;
        c.hooks_ = info->hooks;
    }
    return info;
}

bool TypeRegistry::invoke(Component& c, std::string_view op, const OpArg& arg) const {
    // A component not linked yet is looked up by its dynamic type, without storing the result.
    const TypeInfo* info = c.typeInfo() ? c.typeInfo() : find(std::type_index(typeid(c)));
    if (!info) return false;
    const OperationInfo* o = info->findOperation(op);
    if (!o) return false;
    // Exceptions from the operation pass through; false only means that the type or the operation
    // was not found.
    o->invoke(c, arg);
    return true;
}

std::optional<Json> TypeRegistry::getField(const Component& c, std::string_view field, const CodecContext& ctx) const {
    const TypeInfo* info = c.typeInfo() ? c.typeInfo() : find(std::type_index(typeid(c)));
    if (!info) return std::nullopt;
    const FieldInfo* f = info->findField(field);
    // A field without a getter is treated like an unknown one; setField does the same for a
    // missing setter.
    if (!f || !f->get) return std::nullopt;
    return f->get(c, ctx);
}

bool TypeRegistry::setField(Component& c, std::string_view field, const Json& value, const CodecContext& ctx) const {
    const TypeInfo* info = c.typeInfo() ? c.typeInfo() : find(std::type_index(typeid(c)));
    if (!info) return false;
    const FieldInfo* f = info->findField(field);
    if (!f || !f->set) return false;
    f->set(c, value, ctx);
    return true;
}

const TypeRegistry* currentRegistry() {
    // Null when there is no current World, so callers have to check before looking anything up.
    World* w = World::current();
    return w ? &w->registry() : nullptr;
}

CodecContext defaultCodecContext(const TypeRegistry& registry) {
    CodecContext ctx;
    // Only the address is kept, so the registry must outlive the context.
    ctx.registry = &registry;
    return ctx;
}

}  // namespace zk
