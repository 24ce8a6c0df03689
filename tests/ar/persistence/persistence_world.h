/*
 * Fixture for tests that play tracker reports against the handlers of persistent content. SetUp
 * only starts an application with an empty scene. A derived test then adds the manager, if it
 * wants one, and its targets, and steps the world once so that the handlers start and pick up
 * their references. From then on report feeds in statuses, and the effects are read through the
 * pointers in Target and in the fixture. Those point into the world that app owns and are invalid
 * after TearDown.
 */
#pragma once
// A small AR scene for the persistence tests: a manager with its anchor and reset button,
// and image targets whose content is a model with a renderer and an inactive label below it
// (canvas and collider), each target with a narration that lasts longer than any test.

#include <memory>

#include <gtest/gtest.h>

#include "ar/persistent_object_manager.h"
#include "ar/persistent_object_trackable.h"
#include "ar/persistent_reare_trackable.h"
#include "cli/application.h"
#include "platform/audio.h"
#include "platform/audio_source.h"
#include "platform/graphics.h"
#include "platform/physics.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tracking.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk::test {

// Borrowed pointers to one target and the objects around it, so copying a Target copies no scene
// object. The handler is held by its base class, which lets front and rear targets share the
// helpers.
struct Target {
    SceneObject* object = nullptr;
    Trackable* trackable = nullptr;
    PersistentTrackable* handler = nullptr;
    SceneObject* content = nullptr;
    SceneObject* label = nullptr;  // inactive, below the content
    Renderer* renderer = nullptr;
    Canvas* canvas = nullptr;
    Collider* collider = nullptr;
    AudioSource* narration = nullptr;
};

class PersistenceWorld : public ::testing::Test {
protected:
    // Not zero on any axis, so content in its own place can be told from content moved to the
    // anchor's origin.
    static constexpr glm::vec3 kContentPosition{0.1f, 0.2f, 0.3f};

    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        if (!Services::get<Tracking>()) Services::set<Tracking>(std::make_shared<Tracking>(world()));
        scene = &world().createScene("Test");
    }
    void TearDown() override { app.reset(); }

    World& world() { return app->world(); }
    Tracking& tracking() { return *Services::get<Tracking>(); }

    void addManager() {
        SceneObject& m = world().createObject("Manager", scene);
        manager = m.addComponent<PersistentObjectManager>();
        anchor = &world().createObject("ObjectTarget", scene);
        anchor->transform().localPosition = {5.0f, 0.0f, -2.0f};
        resetButton = &world().createObject("ResetButton", scene);
        resetButton->addComponent<Button>();
        // Starts hidden, so a test that finds it active knows that content has become persistent.
        resetButton->setActive(false);
        manager->objectTarget = anchor;
        manager->resetButton = resetButton;
    }

    template <class Kind>
    Target addTarget(const std::string& name, bool laidFlat = false) {
        Target t;
        t.object = &world().createObject(name, scene);
        t.object->transform().localPosition = {-1.0f, 0.5f, 0.0f};
        t.trackable = t.object->addComponent<Trackable>();
        t.trackable->trackableName = name;
        t.narration = t.object->addComponent<AudioSource>();
        // 44100 * 600 samples at 44100 per second last 600 s, so a narration that has stopped was
        // stopped by a handler and did not run out.
        t.narration->clip = AudioClip::create(name + " narration", 44100 * 600, 1, 44100);
        auto* handler = t.object->addComponent<Kind>();
        handler->laidFlat = laidFlat;
        t.handler = handler;

        SceneObject& content = world().createObject(name + "Content", scene);
        content.setParent(t.object, false);
        content.transform().localPosition = kContentPosition;
        // Scale and rotation differ from the identity, so a test sees whether they are replaced
        // when the content moves under the anchor.
        content.transform().localScale = glm::vec3(2.0f);
        content.transform().setLocalEulerAngles({0.0f, 30.0f, 0.0f});
        t.renderer = content.addComponent<Renderer>();
        SceneObject& label = world().createObject("Label", scene);
        label.setParent(&content, false);
        t.canvas = label.addComponent<Canvas>();
        t.collider = label.addComponent<BoxCollider>();
        // The object is inactive, but its components keep enabled flags of their own; tests use
        // this to check that handlers reach components below inactive objects.
        label.setActive(false);
        t.label = &label;
        t.content = &content;
        return t;
    }

    // The handlers react within this call, so tests check the effects straight after it without a
    // world step.
    void report(const Target& t, TrackingStatus status) {
        tracking().reportTrackable(t.trackable->trackableName, status, TrackingStatusDetail::NONE);
    }
    // The first loss after start only hides; the second one after a find makes persistent.
    void foundAndLostTwice(const Target& t) {
        // Ends on a loss: with a manager in the scene the content is then persistent and its
        // target out of view.
        for (int i = 0; i < 2; ++i) {
            report(t, TrackingStatus::TRACKED);
            report(t, TrackingStatus::NO_POSE);
        }
    }

    TempDir dir;
    LogCapture logs;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
    PersistentObjectManager* manager = nullptr;
    SceneObject* anchor = nullptr;
    SceneObject* resetButton = nullptr;
};

}  // namespace zk::test
