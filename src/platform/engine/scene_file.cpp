/*
 * Turns scene JSON into trees of objects in two stages. build() recursively creates objects and
 * components and writes plain values such as the transform, but merely notes component fields in a
 * Pending record. resolve() then sets those fields, when the objects a reference may name all
 * exist, lets each component validate itself and hands newly loaded assets to the World. A mistake
 * on the way throws a SceneError that names the origin, object and field, and the unique pointers
 * free the unfinished tree. The finished trees belong to no scene yet; the World adopts them.
 */
#include "platform/scene_file.h"

#include <map>

#include "platform/json_text.h"
#include "platform/log.h"
#include "platform/world.h"

namespace zk {

// Leaves out the parts that are empty. With all of them the text reads like: level.json: object
// 'Root/Arm', field 'layer': expected a number.
static std::string describePlace(const std::string& origin, const std::string& objectPath, const std::string& field,
                                 const std::string& message) {
    std::string out = origin;
    if (!objectPath.empty()) out += ": object '" + objectPath + "'";
    if (!field.empty()) out += ", field '" + field + "'";
    out += ": " + message;
    return out;
}

SceneError::SceneError(const std::string& origin, const std::string& objectPath, const std::string& field, const std::string& message)
    : std::runtime_error(describePlace(origin, objectPath, field, message)), origin_(origin), objectPath_(objectPath), field_(field) {}

// Carries the work build() leaves for resolve(). Its object and component pointers do not own
// anything: they point into the tree being built, so that tree must stay alive until resolve() has
// returned.
struct SceneLoader::Pending {
    struct FieldValue {
        Component* component;
        // Points at the registry's description of the field, so the registry must not change
        // between the two stages.
        const FieldInfo* field;
        nlohmann::json value;
        std::string objectPath;
        std::string fieldLabel;
    };
    std::vector<FieldValue> fields;
    std::map<std::string, SceneObject*> ids;
    std::vector<std::pair<Component*, std::string>> components;  // with object path
    // Assets first loaded by this file: they join the World's cache only if the whole file loads.
    std::map<std::string, std::shared_ptr<void>> assets;
};

SceneLoader::SceneLoader(World& world, std::shared_ptr<AssetSource> assets, std::string origin)
    : world_(world), assets_(std::move(assets)), origin_(std::move(origin)) {}

nlohmann::json SceneLoader::parse(const std::string& text, const std::string& origin) {
    std::string why;
    auto doc = json_text::parse(text, &why);
    if (!doc) throw SceneError(origin, "", "", "not valid JSON: " + why);
    // The move takes the document out of the parser's result instead of copying a possibly large
    // tree.
    return std::move(*doc);
}

static const std::vector<std::string> kObjectKeys = {"name", "id", "tag", "layer", "active", "position", "rotation",
                                                     "euler", "scale", "components", "children"};

// Before the name has been read, errors use jsonPath, such as objects[0]; after that they use the
// path of names. Nothing here goes through addComponent or setActive, so no component is
// registered and no activation hook runs while the tree is incomplete.
std::unique_ptr<SceneObject> SceneLoader::build(const nlohmann::json& node, SceneObject* parent, const std::string& jsonPath,
                                                Pending& pending, int depth) {
    // Roots start at depth 1, so kMaxObjectDepth levels are accepted and one more is refused. The
    // limit bounds this recursion and the later recursive walks over the tree.
    if (depth > kMaxObjectDepth)
        throw SceneError(origin_, jsonPath, "children",
                         "objects are nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
    if (!node.is_object()) throw SceneError(origin_, jsonPath, "", "an object must be a JSON object");
    if (!node.contains("name") || !node["name"].is_string())
        throw SceneError(origin_, jsonPath, "name", "every object needs a \"name\" string");
    auto obj = std::make_unique<SceneObject>(node["name"].get<std::string>());
    // The parent link is set before path() is called, so that error messages contain the names of
    // the ancestors as well.
    if (parent) obj->parent_ = parent;
    obj->assetSource_ = assets_;
    const std::string path = obj->path();
    for (auto& [key, v] : node.items())
        if (std::find(kObjectKeys.begin(), kObjectKeys.end(), key) == kObjectKeys.end())
            throw SceneError(origin_, path, key, "unknown key of an object");

    // This context serves plain values. The loader's own reference and asset lookups are installed
    // in resolve(), so keys read here must not depend on them.
    CodecContext plain = defaultCodecContext(world_.registry());
    // A missing key leaves the target at its default. The codec knows only what is wrong with the
    // value, so its FieldError is rethrown with the object and key added.
    auto readInto = [&](const char* key, auto& target) {
        if (!node.contains(key)) return;
        try {
            Codec<std::decay_t<decltype(target)>>::read(target, node[key], plain);
        } catch (const FieldError& e) {
            throw SceneError(origin_, path, key, e.what());
        }
    };
    readInto("tag", obj->tag);
    readInto("layer", obj->layer);
    bool active = true;
    readInto("active", active);
    // Written to the field directly. The combined state, activeInHierarchy_, is worked out when
    // the World adopts the tree.
    obj->activeSelf_ = active;
    readInto("position", obj->transform_.localPosition);
    readInto("rotation", obj->transform_.localRotation);
    // Read after "rotation", so when an object has both keys the angles in "euler" win.
    if (node.contains("euler")) {
        glm::vec3 e{0.0f};
        readInto("euler", e);
        obj->transform_.setLocalEulerAngles(e);
    }
    readInto("scale", obj->transform_.localScale);
    // Checked after reading and thus also for the default. Both 0 and 31 are accepted; -1 and 32
    // are refused.
    if (obj->layer < 0 || obj->layer > 31) throw SceneError(origin_, path, "layer", "a layer is a number from 0 to 31");
    if (node.contains("id")) {
        if (!node["id"].is_string()) throw SceneError(origin_, path, "id", "expected a string");
        std::string id = node["id"].get<std::string>();
        // Ids share one map for the whole file, so two objects may not use the same id even in
        // different branches. Overwriting the entry would silently redirect references to the
        // later object.
        if (pending.ids.count(id)) throw SceneError(origin_, path, "id", "the id \"" + id + "\" is used twice");
        pending.ids[id] = obj.get();
    }

    if (node.contains("components")) {
        const auto& comps = node["components"];
        if (!comps.is_array()) throw SceneError(origin_, path, "components", "expected a list");
        for (std::size_t i = 0; i < comps.size(); ++i) {
            const auto& cj = comps[i];
            if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
                throw SceneError(origin_, path, "components[" + std::to_string(i) + "]", "a component needs a \"type\" string");
            std::string type = cj["type"].get<std::string>();
            auto component = world_.registry().create(type);
            if (!component) {
                const TypeInfo* info = world_.registry().find(type);
                // The registry may know a type and still be unable to create it, which is why the
                // message tells the two cases apart.
                throw SceneError(origin_, path, "components[" + std::to_string(i) + "].type",
                                 info ? "component type \"" + type + "\" cannot be created" : "unknown component type \"" + type + "\"");
            }
            for (auto& [key, v] : cj.items())
                if (key != "type" && key != "enabled" && key != "fields")
                    throw SceneError(origin_, path, type + "." + key, "unknown key of a component (use \"fields\")");
            if (cj.contains("enabled")) {
                if (!cj["enabled"].is_boolean()) throw SceneError(origin_, path, type + ".enabled", "expected a boolean");
                component->enabled_ = cj["enabled"].get<bool>();
            }
            // The owner is set before the component joins the object's list, and raw stays valid
            // after the move below because the unique pointer hands over the same allocation.
            component->object_ = obj.get();
            Component* raw = component.get();
            if (cj.contains("fields")) {
                if (!cj["fields"].is_object()) throw SceneError(origin_, path, type + ".fields", "expected an object");
                for (auto& [fname, fvalue] : cj["fields"].items()) {
                    const FieldInfo* f = raw->typeInfo()->findField(fname);
                    // A field without a setter is refused in the same way as an unknown one, so
                    // resolve() can call set without checking it.
                    if (!f || !f->set) throw SceneError(origin_, path, type + "." + fname, "unknown field of " + type);
                    pending.fields.push_back({raw, f, fvalue, path, type + "." + fname});
                }
            }
            // Recorded for components without fields too, since validation covers each component
            // of the file.
            pending.components.emplace_back(raw, path);
            obj->components_.push_back(std::move(component));
        }
    }
    if (node.contains("children")) {
        const auto& children = node["children"];
        if (!children.is_array()) throw SceneError(origin_, path, "children", "expected a list");
        for (std::size_t i = 0; i < children.size(); ++i)
            obj->children_.push_back(build(children[i], obj.get(), path + "/children[" + std::to_string(i) + "]", pending, depth + 1));
    }
    return obj;
}

// Builds a context for reading and writing fields against the running World, with objects found by
// path among the loaded scenes. The lambdas keep a reference or pointer to the World, so the
// context must not outlive it, while the asset source is shared and kept alive.
CodecContext worldCodecContext(World& world, std::shared_ptr<AssetSource> assets) {
    CodecContext ctx = defaultCodecContext(world.registry());
    ctx.resolveObject = [&world](const Json& j) -> SceneObject* {
        if (j.contains("object") && j["object"].is_string()) {
            if (SceneObject* o = world.findByPath(j["object"].get<std::string>())) return o;
            throw FieldError("no object at \"" + j["object"].get<std::string>() + "\"");
        }
        throw FieldError("a reference needs \"object\": a path of names from the scene root");
    };
    ctx.describeObject = [](const SceneObject* o) -> Json { return Json{{"object", o->path()}}; };
    World* w = &world;
    ctx.loadAsset = [w, assets](std::type_index type, const std::string& path) -> std::shared_ptr<void> {
        const auto* loader = w->registry().findAssetLoader(type);
        if (!loader) throw FieldError("no asset type is registered for this field");
        if (!assets) throw FieldError("no asset source to load \"" + path + "\" from");
        // Source, loader and path together form the key, so the same path read from another source
        // or as another type gets an entry of its own.
        std::string key = assets->describe() + ":" + loader->name + ":" + path;
        if (auto cached = w->cachedAsset(key)) return cached;
        auto bytes = assets->read(path);
        if (!bytes) throw FieldError("asset \"" + path + "\" not found");
        std::shared_ptr<void> asset;
        try {
            asset = loader->load(*bytes, path, assets);
        } catch (const std::exception& e) {
            throw FieldError("asset \"" + path + "\" cannot be loaded: " + e.what());
        }
        if (!asset) throw FieldError("asset \"" + path + "\" cannot be loaded as " + loader->name);
        // Cached at once, unlike in SceneLoader::resolve, where a later error in the file can
        // still discard the asset.
        w->cacheAsset(key, asset);
        return asset;
    };
    ctx.describeAsset = [w](const void* a) -> Json {
        std::string key = w->assetKeyOf(a);
        if (key.empty()) return Json(nullptr);
        // Searching from the right skips colons inside the source's description: S:T:img/a.png
        // gives back img/a.png. An asset that is not in the cache is written as null.
        auto pos = key.rfind(':');
        return Json{{"asset", pos == std::string::npos ? key : key.substr(pos + 1)}};
    };
    return ctx;
}

// Replaces two lookups of the World's context. Objects are searched among this file's own trees,
// which no scene holds yet, and assets are staged in pending. If a field or validation fails, the
// World's cache has gained nothing from this loader.
void SceneLoader::resolve(Pending& pending, const std::vector<SceneObject*>& roots) {
    CodecContext ctx = worldCodecContext(world_, assets_);
    World* w = &world_;
    ctx.loadAsset = [w, &pending, source = assets_](std::type_index type, const std::string& path) -> std::shared_ptr<void> {
        const auto* loader = w->registry().findAssetLoader(type);
        if (!loader) throw FieldError("no asset type is registered for this field");
        if (!source) throw FieldError("no asset source to load \"" + path + "\" from");
        std::string key = source->describe() + ":" + loader->name + ":" + path;
        if (auto cached = w->cachedAsset(key)) return cached;
        // Two fields naming the same new asset share one instance, because the second finds it
        // here although the World does not have it yet.
        if (auto it = pending.assets.find(key); it != pending.assets.end()) return it->second;
        auto bytes = source->read(path);
        if (!bytes) throw FieldError("asset \"" + path + "\" not found");
        std::shared_ptr<void> asset;
        try {
            asset = loader->load(*bytes, path, source);
        } catch (const std::exception& e) {
            throw FieldError("asset \"" + path + "\" cannot be loaded: " + e.what());
        }
        if (!asset) throw FieldError("asset \"" + path + "\" cannot be loaded as " + loader->name);
        pending.assets.emplace(key, asset);
        return asset;
    };
    // Tries "id" first and falls back to "object", so a reference with both keys is decided by the
    // id alone.
    ctx.resolveObject = [&](const Json& j) -> SceneObject* {
        if (j.contains("id")) {
            if (!j["id"].is_string()) throw FieldError("\"id\" must be a string");
            auto it = pending.ids.find(j["id"].get<std::string>());
            if (it == pending.ids.end()) throw FieldError("no object with id \"" + j["id"].get<std::string>() + "\"");
            return it->second;
        }
        if (j.contains("object") && j["object"].is_string()) {
            std::string path = j["object"].get<std::string>();
            std::size_t slash = path.find('/');
            std::string first = path.substr(0, slash);
            for (SceneObject* r : roots) {
                if (r->name != first) continue;
                // Several roots may share a name. For "Room/Door" a first Room without a Door is
                // passed over and the next Room is tried.
                SceneObject* found = slash == std::string::npos ? r : r->findChild(path.substr(slash + 1));
                if (found) return found;
            }
            throw FieldError("dangling reference: no object at \"" + path + "\"");
        }
        throw FieldError("a reference needs \"object\" (a path from the root) or \"id\"");
    };
    for (auto& fv : pending.fields) {
        try {
            fv.field->set(*fv.component, fv.value, ctx);
        } catch (const FieldError& e) {
            throw SceneError(origin_, fv.objectPath, fv.fieldLabel, e.what());
        }
    }
    // A separate loop after all fields are set, so a component's check sees its own complete
    // values and those of the components it refers to.
    for (auto& [c, path] : pending.components) {
        std::string problem = c->validateLoaded();
        if (!problem.empty()) throw SceneError(origin_, path, c->typeName(), problem);
    }
    for (auto& [key, asset] : pending.assets) world_.cacheAsset(key, asset);
}

std::vector<std::unique_ptr<SceneObject>> SceneLoader::loadScene(const nlohmann::json& document) {
    if (!document.is_object()) throw SceneError(origin_, "", "", "a scene file is a JSON object {\"name\": ..., \"objects\": [...]}");
    // Unknown keys are errors, so a misspelt key is reported instead of being ignored. "format" is
    // accepted, but its value is not looked at here.
    for (auto& [key, v] : document.items())
        if (key != "name" && key != "objects" && key != "format")
            throw SceneError(origin_, "", key, "unknown key of a scene file");
    if (!document.contains("objects") || !document["objects"].is_array())
        throw SceneError(origin_, "", "objects", "a scene file needs an \"objects\" list");
    Pending pending;
    std::vector<std::unique_ptr<SceneObject>> roots;
    const auto& objects = document["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) roots.push_back(build(objects[i], nullptr, "objects[" + std::to_string(i) + "]", pending, 1));
    // References need all roots at once, since an object in the first tree may name one in the
    // last. The raw pointers stay valid while roots grows or is returned, because the vector owns
    // the objects through pointers.
    std::vector<SceneObject*> raw;
    for (auto& r : roots) raw.push_back(r.get());
    resolve(pending, raw);
    return roots;
}

std::unique_ptr<SceneObject> SceneLoader::loadObject(const nlohmann::json& document) {
    const nlohmann::json* node = &document;
    // Accepts either the object's JSON itself or a document that wraps it under "object".
    if (document.is_object() && document.contains("object")) node = &document["object"];
    Pending pending;
    auto root = build(*node, nullptr, "object", pending, 1);
    resolve(pending, {root.get()});
    return root;
}

}  // namespace zk
