#pragma once
// A fresh application (own folders, registry, World and device services) per test, with
// the scenes of the build; helpers to build small scenes in code.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cli/application.h"
#include "platform/device.h"
#include "platform/prefs.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "test_support.h"

namespace zk::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        scene = &app->world().createScene("Test");
    }
    void TearDown() override {
        app.reset();
        setSettings(Settings::defaults());
    }

    World& world() { return app->world(); }
    Device& device() { return *Services::get<Device>(); }
    PrefStore& prefs() { return app->prefs(); }
    SceneObject& object(const std::string& name) { return world().createObject(name, scene); }
    // Steps frames until done() holds, for at most `seconds` of real time: asynchronous scene
    // loads read their file on a worker thread.
    bool stepUntil(const std::function<bool()>& done, double seconds = 20.0) {
        auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) return false;
            world().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool activeSceneIs(const std::string& name) { return world().activeScene() && world().activeScene()->name() == name; }
    // An object created inactive (as a hidden panel is in a scene file).
    SceneObject& hiddenObject(const std::string& name) {
        SceneObject& o = object(name);
        o.setActive(false);
        return o;
    }

    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
};

}  // namespace zk::test
