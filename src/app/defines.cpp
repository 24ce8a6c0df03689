/*
 * Keeps class-wide content settings and a single surviving instance. The static values are usable
 * before any instance exists, but contentURL gains its version part and localPath is filled only
 * when onCreate runs. ResetClassValues brings back the starting state, so onCreate has to run
 * again before those two are complete.
 */
#include "app/defines.h"

#include "app/paths.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/world.h"

namespace zk {

Ref<Defines> Defines::instance;
std::string Defines::localPath;
std::string Defines::defaultURL = settings().defaultURL();
std::string Defines::currentContentVersion = "version1";
// Copies defaultURL, so it must stay defined after it: statics in one source file are initialised
// in order of definition.
std::string Defines::contentURL = Defines::defaultURL;
std::string Defines::platformName = "Android";

void Defines::ResetClassValues() {
    instance.reset();
    localPath.clear();
    defaultURL = settings().defaultURL();
    currentContentVersion = "version1";
    contentURL = defaultURL;
    platformName = "Android";
}

Defines& Defines::GetInstance() {
    if (!instance) {
        SceneObject& object = World::current()->createObject("Defines");
        Defines* d = object.addComponent<Defines>();
        instance = d;
    }
    return *instance;
}

// The first instance claims the slot and its object outlives scene changes; a later one destroys
// only its own component, not the object that holds it.
void Defines::onCreate() {
    if (!instance) {
        instance = this;
        world().dontDestroyOnLoad(sceneObject());
    } else if (instance.get() != this) {
        world().destroy(this);
    }
    // With "version1" the result ends in "/version1", whether or not defaultURL already ends with
    // a slash.
    contentURL = joinPath(defaultURL, currentContentVersion);
    log("Content URL" + contentURL);
    localPath = folders().persistentData.string() + "/content/";
    if (!files::folderExists(localPath)) files::createFolder(localPath);
}

void Defines::describe(TypeBuilder<Defines>& t) {
    // The class-wide values, readable for checks; only this class writes them.
    t.property<bool>("isInstance", [](const Defines& d) { return instance.get() == &d; }, nullptr)
        .property<std::string>("contentURL", [](const Defines&) { return contentURL; }, nullptr)
        .property<std::string>("defaultURL", [](const Defines&) { return defaultURL; }, nullptr)
        .property<std::string>("localPath", [](const Defines&) { return localPath; }, nullptr)
        .property<std::string>("platformName", [](const Defines&) { return platformName; }, nullptr)
        .property<std::string>("currentContentVersion", [](const Defines&) { return currentContentVersion; }, nullptr);
}

}  // namespace zk
