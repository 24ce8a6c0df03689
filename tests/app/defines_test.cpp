/*
 * Checks how the Defines component sets itself up, stays single across scenes and gives way to a
 * successor. Each test gets its own Application over a temporary folder, adds components to a
 * scene and then reads the static members of Defines, the captured log and the files on disk.
 */
#include <gtest/gtest.h>

#include "app/defines.h"
#include "cli/application.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "test_support.h"

namespace zk {
namespace {

// A fresh application (own folders, registry and World) per test.
class DefinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        scene = &app->world().createScene("Test");
    }

    // Declared ahead of app because members are destroyed in reverse order: the application goes
    // while its folder and the log capture still exist.
    test::TempDir dir;
    test::LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
};

TEST_F(DefinesTest, ValuesBeforeAnyCreationAreTheProgramStartValues) {
    EXPECT_EQ(Defines::contentURL, Defines::defaultURL);
    EXPECT_EQ(Defines::defaultURL, settings().defaultURL());
    EXPECT_EQ(Defines::currentContentVersion, "version1");
    EXPECT_EQ(Defines::platformName, "Android");
    EXPECT_FALSE(Defines::instance);
}

TEST_F(DefinesTest, FirstInstanceWinsAndSurvivesSceneSwitchesDuplicateComponentGoes) {
    SceneObject& first = app->world().createObject("First", scene);
    auto* a = first.addComponent<Defines>();
    SceneObject& second = app->world().createObject("Second", scene);
    second.addComponent<Defines>();
    app->world().step();

    EXPECT_EQ(Defines::instance.get(), a);
    EXPECT_EQ(second.getComponent<Defines>(), nullptr);  // the component only
    EXPECT_TRUE(second.activeSelf());
    // Starts equal to defaultURL and gains the version at creation. If the second component
    // appended it again, the address would end in "version1version1" and this would fail.
    EXPECT_EQ(Defines::contentURL, Defines::defaultURL + "version1");
    EXPECT_EQ(logs.count("Content URL" + Defines::contentURL), 2u);
    EXPECT_EQ(Defines::localPath, (dir.path() / "persistent").string() + "/content/");
    EXPECT_TRUE(files::folderExists(Defines::localPath));

    // The instance's object moved to the survivors' scene.
    EXPECT_EQ(first.scene(), &app->world().survivorsScene());
}

TEST_F(DefinesTest, ExistingContentFolderIsLeftUntouched) {
    auto content = dir.path() / "persistent" / "content" / "Android";
    // Written before the component exists, so that its set-up finds the folder already filled.
    test::writeFile(content / "zv_demo", "bundle");
    app->world().createObject("D", scene).addComponent<Defines>();
    EXPECT_EQ(test::readFile(content / "zv_demo"), "bundle");
}

TEST_F(DefinesTest, GetInstanceCreatesOneObjectNamedDefinesOnce) {
    Defines& d = Defines::GetInstance();
    EXPECT_EQ(d.sceneObject().name, "Defines");
    EXPECT_EQ(&Defines::GetInstance(), &d);
    std::size_t count = 0;
    app->world().forEachObject([&](SceneObject& o) { count += o.name == "Defines"; });
    EXPECT_EQ(count, 1u);
}

TEST_F(DefinesTest, DestroyedInstanceIsReplacedByTheNextOne) {
    SceneObject& first = app->world().createObject("First", scene);
    first.addComponent<Defines>();
    app->world().destroyImmediate(&first);
    // Read with no step in between: the reference must be empty as soon as the object is
    // destroyed, or the next component would count as a duplicate.
    EXPECT_FALSE(Defines::instance);
    auto* b = app->world().createObject("Second", scene).addComponent<Defines>();
    EXPECT_EQ(Defines::instance.get(), b);
}

}  // namespace
}  // namespace zk
