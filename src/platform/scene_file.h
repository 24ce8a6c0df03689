#pragma once
// Scene files: JSON documents listing SceneObjects, their components with field
// values, references to objects and components, and press bindings. The loader
// builds detached objects first and only hands them over when the whole file
// was valid, so a bad file loads nothing. docs/scene-format.md describes the format.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/registry.h"
#include "platform/scene.h"

namespace zk {

class World;
class AssetSource;

// A scene file that cannot be loaded; the message names the file, the object and the field.
class SceneError : public std::runtime_error {
public:
    SceneError(const std::string& origin, const std::string& objectPath, const std::string& field, const std::string& message);
    const std::string& origin() const { return origin_; }
    const std::string& objectPath() const { return objectPath_; }
    const std::string& field() const { return field_; }

private:
    std::string origin_, objectPath_, field_;
};

class SceneLoader {
public:
    SceneLoader(World& world, std::shared_ptr<AssetSource> assets, std::string origin);

    // Parses a scene document {"name": ..., "objects": [...]} into detached roots.
    std::vector<std::unique_ptr<SceneObject>> loadScene(const nlohmann::json& document);
    // Parses an object template {"object": {...}} or a bare object into one detached root.
    std::unique_ptr<SceneObject> loadObject(const nlohmann::json& document);

    static nlohmann::json parse(const std::string& text, const std::string& origin);

    // A root object is at level 1, its children at level 2, ...; deeper objects are refused.
    static constexpr int kMaxObjectDepth = 100;

private:
    struct Pending;
    std::unique_ptr<SceneObject> build(const nlohmann::json& node, SceneObject* parent, const std::string& jsonPath, Pending& pending,
                                       int depth);
    void resolve(Pending& pending, const std::vector<SceneObject*>& roots);

    World& world_;
    std::shared_ptr<AssetSource> assets_;
    std::string origin_;
};

// The codec context for fields of objects that already live in a World.
CodecContext worldCodecContext(World& world, std::shared_ptr<AssetSource> assets = nullptr);

}  // namespace zk
