// Scene files: what a good file builds, and bad files refused with a message that
// names the file, the object and the field, leaving the World as it was.

#include "engine_fixture.h"

namespace zk::test {
namespace {

// A component with one field and two operations, one without an argument and one taking a string,
// so that scene texts can set the field and bind to either operation.
class Target : public Behaviour {
public:
    int count = 0;
    std::string lastText;
    void Count() { ++count; }
    void Say(std::string s) { lastText = s; }
    // The strings given here are the names scene texts must use, and Target.count in an error
    // message is built from the same field name.
    static void describe(TypeBuilder<Target>& t) { t.field("count", &Target::count).op("Count", &Target::Count).op("Say", &Target::Say); }
};

class SceneFiles : public EngineTest {
protected:
    // The type has to be registered before any text that names it is loaded, so this is done in
    // the constructor and holds for every test of the fixture.
    SceneFiles() { registry.add<Target>("Target"); }
    // Every object's path with its components and the active scene: what a bad file must not change.
    std::string snapshot() const {
        // Starts with the active scene's name, or "-" when there is none, so a change of scene
        // shows even if the objects look alike.
        std::string out = world->activeScene() ? world->activeScene()->name() : "-";
        world->forEachObject([&](SceneObject& o) {
            // Uses the object's own flag, so a child under an inactive parent isn't marked unless
            // it is switched off itself.
            out += " " + o.path() + (o.activeSelf() ? "" : "(off)");
            for (auto& c : o.components()) out += ":" + c->typeName();
        });
        // The asset count reveals a sprite that a failed load had cached, even when no object of
        // that load is left. Field values are not part of the snapshot.
        return out + " assets=" + std::to_string(world->cachedAssetCount());
    }
};

TEST_F(SceneFiles, GoodFileBuildsObjectsComponentsReferencesAndBindings) {
    // Written first, because the sprite field in the text below is read from this file during the
    // load.
    writeFile(dir / "ui/icon.png", "PNG");
    Scene& scene = loadText(R"({"name": "Menu", "format": 1, "objects": [
        {"name": "Canvas", "tag": "UI", "layer": 5, "position": [1, 2, 3], "scale": [2, 2, 2],
         "components": [{"type": "Canvas", "fields": {"renderMode": "WorldSpace", "sortingOrder": 3}}],
         "children": [
            {"name": "Play", "id": "play", "components": [
                {"type": "Button", "fields": {"onClick": [
                    {"target": {"id": "logic"}, "component": "Target", "operation": "Say", "argument": "hello"},
                    {"target": {"object": "Logic"}, "component": "Target", "operation": "Count"}]}},
                {"type": "Image", "fields": {"sprite": {"asset": "ui/icon.png"}, "color": [1, 0, 0, 1]}}]},
            {"name": "Label", "active": false, "components": [{"type": "Text", "enabled": false, "fields": {"text": "Hi"}}]}]},
        {"name": "Logic", "id": "logic", "rotation": [0, 0, 0, 1], "components": [{"type": "Target", "fields": {"count": 2}}]}]})");
    // The text calls itself "Menu", but the scene carries the name it was loaded under.
    EXPECT_EQ(scene.name(), "Test");
    // Only Canvas and Logic count as roots. Play and Label hang below Canvas and are reached by
    // path.
    ASSERT_EQ(scene.roots().size(), 2u);
    SceneObject* canvas = world->findByPath("Canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->tag, "UI");
    EXPECT_EQ(canvas->layer, 5);
    EXPECT_EQ(canvas->transform().localPosition, glm::vec3(1, 2, 3));
    EXPECT_EQ(canvas->getComponent<Canvas>()->renderMode, Canvas::RenderMode::WorldSpace);
    EXPECT_EQ(canvas->getComponent<Canvas>()->sortingOrder, 3);
    // An inactive object can still be found by its path, which is what makes the next checks
    // possible.
    SceneObject* label = world->findByPath("Canvas/Label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->activeSelf());
    EXPECT_FALSE(label->getComponent<Text>()->enabled());
    EXPECT_EQ(label->getComponent<Text>()->text, "Hi");
    auto* image = world->findByPath("Canvas/Play")->getComponent<Image>();
    ASSERT_TRUE(image->sprite);
    // The file holds just these three letters and no picture, so loading a sprite must keep the
    // raw bytes and not try to decode them. Its name is the last part of the asset path.
    EXPECT_EQ(image->sprite->bytes, "PNG");
    EXPECT_EQ(image->sprite->name, "icon.png");

    // The two bindings name the same object in different ways, one by id and one by path. Logic
    // stands after the button in the text, so a reference has to be resolved once the objects it
    // may point to exist.
    auto* button = world->findByPath("Canvas/Play")->getComponent<Button>();
    auto* target = world->findByPath("Logic")->getComponent<Target>();
    EXPECT_EQ(target->count, 2);
    ASSERT_TRUE(button->press());
    EXPECT_EQ(target->lastText, "hello");
    // One press runs both bindings: Say stores the text, and Count raises the 2 from the file to
    // 3.
    EXPECT_EQ(target->count, 3);
}

TEST_F(SceneFiles, BadFilesAreRefusedNamingFileObjectAndFieldAndChangeNothing) {
    // Puts a scene with an object and a component into the World first, so that a failed load has
    // something it could damage.
    loadText(R"({"name": "Kept", "objects": [{"name": "Old", "components": [{"type": "Recorder"}]}]})", "Kept");
    // Lets the first sprite of the missing asset row load. The failure then comes at the second
    // object, when an asset has already been read.
    writeFile(dir / "pic.png", "PNG");
    const std::string before = snapshot();
    // Each row gives the object path and a piece of the field name that the message must contain.
    // For a duplicate id the second holder, B, is blamed. A text that can't be parsed has neither,
    // and that includes 1e999, which is too large for a double.
    const struct {
        const char* what;
        const char* text;
        const char* object;  // "" where the file has none to name
        const char* field;
    } cases[] = {
        {"unknown component type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "A", "components[0].type"},
        {"wrong field type", R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Target", "fields": {"count": "three"}}]}]}]})", "A/B", "Target.count"},
        {"dangling reference", R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "fields": {"worldCamera": {"object": "Camera"}}}]}]})", "A", "Canvas.worldCamera"},
        {"dangling id", R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "fields": {"worldCamera": {"id": "cam"}}}]}]})", "A", "Canvas.worldCamera"},
        {"unknown field", R"({"objects": [{"name": "A", "components": [{"type": "Target", "fields": {"cuont": 1}}]}]})", "A", "Target.cuont"},
        {"unknown object key", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})", "A", "postion"},
        {"duplicate id", R"({"objects": [{"name": "A", "id": "x"}, {"name": "B", "id": "x"}]})", "B", "id"},
        {"bad binding operation", R"({"objects": [{"name": "A", "components": [{"type": "Target"},
            {"type": "Button", "fields": {"onClick": [{"target": {"object": "A"}, "component": "Target", "operation": "Explode"}]}}]}]})", "A", "onClick"},
        {"binding argument of the wrong type", R"({"objects": [{"name": "A", "components": [{"type": "Target"},
            {"type": "Button", "fields": {"onClick": [{"target": {"object": "A"}, "component": "Target", "operation": "Say", "argument": 3}]}}]}]})", "A", "onClick"},
        {"missing asset after a good one", R"({"objects": [
            {"name": "A", "components": [{"type": "Image", "fields": {"sprite": {"asset": "pic.png"}}}]},
            {"name": "B", "components": [{"type": "Image", "fields": {"sprite": {"asset": "missing.png"}}}]}]})", "B", "Image.sprite"},
        {"bad enum name", R"({"objects": [{"name": "A", "components": [{"type": "Canvas", "fields": {"renderMode": "Sideways"}}]}]})", "A", "Canvas.renderMode"},
        {"bad JSON", R"({"objects": [{"name": "A",]})", "", ""},
        {"number out of range", R"({"objects": [{"name": "A", "position": [1e999, 0, 0]}]})", "", ""},
        {"no objects list", R"({"name": "X"})", "", "objects"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        try {
            loadText(c.text, "Broken");
            // ADD_FAILURE notes the failure and lets the loop go on, while FAIL would leave the
            // test at the first row.
            ADD_FAILURE() << "loaded";
        } catch (const SceneError& e) {
            std::string msg = e.what();
            EXPECT_EQ(e.origin(), "Broken.json");
            EXPECT_NE(msg.find("Broken.json"), std::string::npos) << msg;
            // The object is also carried by the exception itself, as a full path: a fault in a
            // nested object gives A/B and not just B.
            EXPECT_EQ(e.objectPath(), c.object) << msg;
            if (*c.object) {
                // Looked for with its quotes, since a bare "A" could turn up elsewhere in the
                // message by chance.
                EXPECT_NE(msg.find(std::string("'") + c.object + "'"), std::string::npos) << msg;
            }
            if (*c.field) {
                EXPECT_NE(msg.find(c.field), std::string::npos) << msg;
            }
        }
        // Checked after each row and not once at the end, so the trace names the row that changed
        // the World and the next one starts from a known state.
        EXPECT_EQ(snapshot(), before);
    }
}

// A chain of objects, each the only child of the one before.
std::string nestedScene(int levels) {
    // Writes levels - 1 objects named "n" around one leaf, so 3 gives n/n/leaf. The second loop
    // closes exactly the brackets that the first one opened.
    std::string text = R"({"objects": [)";
    for (int i = 1; i < levels; ++i) text += R"({"name": "n", "children": [)";
    text += R"({"name": "leaf"})";
    for (int i = 1; i < levels; ++i) text += "]}";
    return text + "]}";
}

TEST_F(SceneFiles, ObjectsNestUpToTheDocumentedDepth) {
    loadText(nestedScene(SceneLoader::kMaxObjectDepth), "Deep");
    // The loop adds 98 more names when the limit is 100. That makes 99 times "n", and the leaf is
    // the hundredth level.
    std::string path = "n";
    for (int i = 2; i < SceneLoader::kMaxObjectDepth; ++i) path += "/n";
    EXPECT_NE(world->findByPath(path + "/leaf"), nullptr);

    const std::string before = snapshot();
    // Two separate limits are tested. A scene of 101 objects has 203 nested brackets, below the
    // 512 allowed for the JSON, so the object limit stops it. With 50000 objects there are 100001
    // brackets, and the parser's limit comes first.
    const struct {
        int levels;
        const char* reason;
    } cases[] = {
        {SceneLoader::kMaxObjectDepth + 1, "objects are nested deeper than 100 levels"},
        // Far too deep to build: refused while the text is read, before any object exists.
        {50000, "not valid JSON: nested deeper than 512 levels"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.levels);
        try {
            loadText(nestedScene(c.levels), "TooDeep");
            ADD_FAILURE() << "loaded";
        } catch (const SceneError& e) {
            EXPECT_NE(std::string(e.what()).find("TooDeep.json"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(SceneFiles, BadFileThroughASceneSwitchIsLoggedAndChangesNothing) {
    writeFile(dir / "build.json", R"({"scenes": ["Good", "Bad"]})");
    writeFile(dir / "Good.json", R"({"name": "Good", "objects": [{"name": "G"}]})");
    writeFile(dir / "Bad.json", R"({"name": "Bad", "objects": [{"name": "B", "components": [{"type": "Nope"}]}]})");
    world->setSceneCatalog(SceneCatalog::fromFolder(dir.path(), std::make_shared<FolderAssetSource>(dir.path())));
    // Switches at once, unlike loadScene() below, so the snapshot taken next already shows the
    // good scene.
    world->loadSceneNow("Good");
    const std::string before = snapshot();
    LogCapture logs;
    // This only asks for the switch. The file is read during the following step, where no caller
    // could catch an exception, so the error has to end up in the log.
    world->loadScene("Bad");
    world->step();
    // The snapshot begins with the active scene's name, so this also shows that Good is still the
    // current scene.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(logs.contains("Bad.json"));
    EXPECT_TRUE(logs.contains("Nope"));
}

TEST_F(SceneFiles, BadBuildListIsReportedClearly) {
    // Three ways to be wrong: no JSON at all, a value that isn't a list, and a list whose entry
    // isn't a string.
    const char* lists[] = {"not json", R"({"scenes": "Menu"})", R"({"scenes": [1]})"};
    for (const char* text : lists) {
        writeFile(dir / "build.json", text);
        try {
            // No asset source is given, as the list must be refused before any asset is needed.
            SceneCatalog::fromFolder(dir.path(), nullptr);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("build.json"), std::string::npos) << e.what();
        }
    }
}

TEST_F(SceneFiles, AssetsCannotBeNamedOutsideTheirFolder) {
    // The file really exists beside the asset folder, so the load can't fail merely because
    // nothing is there. Its name contains that of the temporary folder, which keeps runs with
    // different folders apart.
    writeFile(dir.path().parent_path() / (dir.path().filename().string() + "-outside.png"), "secret");
    const std::string escape = "../" + dir.path().filename().string() + "-outside.png";
    EXPECT_THROW(loadText(R"({"objects": [{"name": "A", "components": [{"type": "Image", "fields": {"sprite": {"asset": ")" + escape + R"("}}}]}]})"),
                 SceneError);
    // An absolute path is the second way out of the folder, and it needs no "..".
    EXPECT_THROW(loadText(R"({"objects": [{"name": "A", "components": [{"type": "Image", "fields": {"sprite": {"asset": "/etc/hostname"}}}]}]})"),
                 SceneError);
    // The file lies next to the temporary folder and not in it, so the test has to remove it
    // itself.
    std::filesystem::remove(dir.path().parent_path() / (dir.path().filename().string() + "-outside.png"));
}

TEST_F(SceneFiles, ObjectTemplateLoadsDetachedWithReferencesFromItsRoot) {
    // The template names no asset, so the loader gets no source. The last argument is the name its
    // error messages would use.
    SceneLoader loader(*world, nullptr, "template.json");
    auto root = loader.loadObject(nlohmann::json::parse(R"({"object": {"name": "Model", "children": [{"name": "Cam"}],
        "components": [{"type": "Canvas", "fields": {"worldCamera": {"object": "Model/Cam"}}}]}})"));
    ASSERT_NE(root, nullptr);
    // The object belongs to no scene yet, so its references can't be looked up in one. The path in
    // the text therefore begins with the template's own root, Model, whereas findChild() starts
    // below it.
    EXPECT_EQ(root->scene(), nullptr);
    EXPECT_EQ(root->getComponent<Canvas>()->worldCamera.get(), root->findChild("Cam"));
    EXPECT_EQ(takeLog(), "") << "nothing is created before the object is placed";
}

}  // namespace
}  // namespace zk::test
