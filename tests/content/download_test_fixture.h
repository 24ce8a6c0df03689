#pragma once
// A fresh application per test with Defines (content folder under the test's data dir)
// and a DownloadManager whose first frame has run; helpers that step the frame loop
// in real time until downloads have ended.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/defines.h"
#include "cli/application.h"
#include "content/download_manager.h"
#include "platform/settings.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        scene = &app->world().createScene("Test");
        world().createObject("Defines", scene).addComponent<Defines>();
    }
    void TearDown() override {
        app.reset();
        setSettings(Settings::defaults());
    }

    World& world() { return app->world(); }

    DownloadManager& makeManager() {
        auto* m = world().createObject("DownloadManager", scene).addComponent<DownloadManager>();
        world().step();  // first frame: downloader and bundle manager
        return *m;
    }

    // Steps frames until done() holds; fails the test after `seconds` of real time.
    bool runUntil(const std::function<bool()>& done, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            world().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string productPath(const std::string& key) const {
        return Defines::localPath + Defines::platformName + "/" + key;
    }

    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
};

}  // namespace zk::test
