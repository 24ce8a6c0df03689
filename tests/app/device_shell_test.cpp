/*
 * Runs the device-facing components (screen rotation, back key, links, permissions) in a test
 * world and checks what they ask of the device. A typical test adds a component to an object, sets
 * its fields before the first frame, runs frames or calls a method, then reads the device's screen
 * state or its log of requests. The log adds up over a test, so a count that stays the same shows
 * that no further request was made. The camera panel has a fixture of its own that links several
 * components together.
 */
#include <gtest/gtest.h>

#include "app/allow_screen_auto_rotate.h"
#include "app/android_application_exit.h"
#include "app/link_website.h"
#include "app/open_other_app.h"
#include "app/permission_requester.h"
#include "app/permissions_handler.h"
#include "app/url_encode.h"
#include "platform/input.h"
#include "shell_fixture.h"

namespace zk {
namespace {

using O = ScreenOrientation;
using DeviceShellTest = test::ShellTest;

TEST_F(DeviceShellTest, StartUpForcesTheFirstOrientationThenRotatesAsTheFieldsAllow) {
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "landscapeLeft" : "portrait first");
        // Differs from both orientations the component can force here, so the checks can tell a
        // forced screen from one that follows the device.
        device().screen().setDeviceOrientation(O::LandscapeRight);
        auto* rotate = object("Rotate").addComponent<AllowScreenAutoRotate>();
        rotate->landscapeLeft = left;
        rotate->portraitUpsideDown = false;
        world().step();
        EXPECT_EQ(device().screen().requestedOrientation(), left ? O::LandscapeLeft : O::Portrait);
        EXPECT_EQ(device().screen().orientation(), left ? O::LandscapeLeft : O::Portrait);

        world().runFrames(70);  // 1.17 s: still the forced orientation
        EXPECT_EQ(device().screen().requestedOrientation(), left ? O::LandscapeLeft : O::Portrait);
        // With the first step these make 75 frames, about 1.25 s at the same rate, by which time
        // the routine must have ended. A change to the component's wait has to keep its end
        // between frame 71 and frame 75.
        world().runFrames(4);
        EXPECT_EQ(rotate->runningRoutines(), 0u);
        EXPECT_EQ(device().screen().requestedOrientation(), O::AutoRotation);
        EXPECT_EQ(device().screen().orientation(), O::LandscapeRight);  // follows the device
        EXPECT_EQ(device().screen().autorotate(O::LandscapeLeft), left);
        EXPECT_TRUE(device().screen().autorotate(O::LandscapeRight));
        EXPECT_TRUE(device().screen().autorotate(O::Portrait));
        EXPECT_FALSE(device().screen().autorotate(O::PortraitUpsideDown));
        // Removed before the next pass, so that only one component at a time drives the shared
        // screen.
        world().destroyImmediate(&rotate->sceneObject());
    }
}

TEST_F(DeviceShellTest, DisableRotationForbidsAllFourAndForcesNothing) {
    auto* rotate = object("Rotate").addComponent<AllowScreenAutoRotate>();
    rotate->disableRotation = true;
    // Runs past the 75 frames after which the start-up routine is over in the test above, so a
    // late forced orientation would show as well.
    world().runFrames(90);
    for (O o : {O::Portrait, O::PortraitUpsideDown, O::LandscapeLeft, O::LandscapeRight}) EXPECT_FALSE(device().screen().autorotate(o));
    EXPECT_EQ(device().log().count("orientation"), 0u);
    // The request stays at automatic although all four sides are forbidden; the flags alone hold
    // the rotation back.
    EXPECT_EQ(device().screen().requestedOrientation(), O::AutoRotation);
}

TEST_F(DeviceShellTest, SetOrientationLandscapeLeftKeepsTheSideTheScreenIsNearest) {
    struct Case {
        O now;
        O chosen;
    };
    // The two upright-side cases turn to LandscapeLeft and the other two to LandscapeRight. For
    // example, a screen at PortraitUpsideDown ends at LandscapeRight in spite of the method's
    // name.
    for (Case c : {Case{O::Portrait, O::LandscapeLeft}, Case{O::LandscapeLeft, O::LandscapeLeft},
                   Case{O::PortraitUpsideDown, O::LandscapeRight}, Case{O::LandscapeRight, O::LandscapeRight}}) {
        SCOPED_TRACE(std::string(orientationName(c.now)));
        auto* rotate = hiddenObject("Rotate").addComponent<AllowScreenAutoRotate>();  // no start-up Routine
        // Limits automatic rotation only: two of the cases are still forced to LandscapeRight. The
        // field shows its effect again after SetDefault.
        rotate->landscapeRight = false;
        device().screen().setOrientation(c.now);
        rotate->SetOrientationLandscapeLeft();
        EXPECT_EQ(device().screen().orientation(), c.chosen);
        EXPECT_TRUE(device().screen().autorotate(O::LandscapeLeft));
        EXPECT_FALSE(device().screen().autorotate(O::LandscapeRight));
        EXPECT_FALSE(device().screen().autorotate(O::Portrait));
        EXPECT_FALSE(device().screen().autorotate(O::PortraitUpsideDown));

        rotate->SetOrientationPortrait();
        EXPECT_EQ(device().screen().orientation(), O::Portrait);
        // Brings back the flags from the fields, undoing the left-only set: Portrait is allowed
        // again, while LandscapeRight stays off because its field is false.
        rotate->SetDefault();
        EXPECT_EQ(device().screen().requestedOrientation(), O::AutoRotation);
        EXPECT_TRUE(device().screen().autorotate(O::Portrait));
        EXPECT_FALSE(device().screen().autorotate(O::LandscapeRight));
        world().destroyImmediate(&rotate->sceneObject());
    }
}

TEST_F(DeviceShellTest, BackKeyQuitsOrSwitchesSceneAsConfigured) {
    struct Case {
        // Wins over exitToScene: with both set the app quits and the scene stays "Test".
        bool exitApp;
        bool exitToScene;
        bool quits;
        const char* scene;
    };
    // The switching case goes last: the scene it loads replaces the test's scene.
    for (Case c : {Case{true, true, true, "Test"}, Case{true, false, true, "Test"}, Case{false, false, false, "Test"},
                   Case{false, true, false, "ARScene"}}) {
        SCOPED_TRACE(std::to_string(c.exitApp) + std::to_string(c.exitToScene));
        // A new device for each case, since a quit requested in an earlier one would otherwise
        // still be seen here.
        Services::set<Device>(Device::headless());
        // Held as a Ref because the scene switch can destroy the component; the test at the end of
        // the loop then skips the clean-up.
        Ref<AndroidApplicationExit> exit = object("Exit").addComponent<AndroidApplicationExit>();
        exit->directExitApp = c.exitApp;
        exit->directExitToScene = c.exitToScene;
        exit->sceneName = "ARScene";
        world().runFrames(2);
        EXPECT_FALSE(device().quitRequested());  // nothing without the key
        Input::instance().keyPress(Key::Back);
        world().runFrames(2);
        EXPECT_EQ(device().quitRequested(), c.quits);
        EXPECT_EQ(world().activeScene()->name(), c.scene);
        if (exit) world().destroyImmediate(&exit->sceneObject());
    }
}

TEST_F(DeviceShellTest, OpenAppStartsAnInstalledPackageElseOpensItsStorePage) {
    Settings s = Settings::defaults();
    s.installedApps = {"com.zarvik.quiz"};
    setSettings(s);
    auto* open = object("Open").addComponent<OpenOtherApp>();
    open->OpenApp("com.zarvik.quiz");
    EXPECT_EQ(device().log().values("start_activity"), std::vector<std::string>{"com.zarvik.quiz"});
    EXPECT_TRUE(device().log().values("open_url").empty());

    open->OpenApp("com.zarvik.galaxy");
    // Still the one start from the first call: a package that is not installed leads to the store
    // page without a start attempt.
    EXPECT_EQ(device().log().values("start_activity").size(), 1u);
    EXPECT_EQ(device().log().values("open_url"),
              std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.zarvik.galaxy&hl=en"});

    open->OpenIOSApp("zarvikquiz://open");
    EXPECT_EQ(device().log().values("open_url").back(), "zarvikquiz://open");
}

TEST_F(DeviceShellTest, PackageNameCannotChangeTheStorePageAddress) {
    // Each reserved character is escaped, "&" to %26, "=" to %3D, "#" to %23 and "/" to %2F, so
    // the whole name remains the value of id and cannot add a parameter or cut the address short.
    EXPECT_EQ(OpenOtherApp::storePage("a&id=evil#frag/../x y"),
              "https://play.google.com/store/apps/details?id=a%26id%3Devil%23frag%2F..%2Fx%20y&hl=en");
    EXPECT_EQ(urlEncode("com.Zarvik_x-1~"), "com.Zarvik_x-1~");
    // One character of two UTF-8 bytes: the escape works byte by byte and uses capital hex digits.
    EXPECT_EQ(urlEncode("\xC3\xA9"), "%C3%A9");
}

// A bridge whose package manager call fails.
class FailingLauncher : public AppLauncher {
public:
    std::optional<LaunchIntent> launchIntentForPackage(const std::string&) override { throw AppLauncherError("no activity"); }
    // Fails the test if reached, since no intent was ever obtained to start.
    void startActivity(const LaunchIntent&) override { ADD_FAILURE() << "started"; }
};

TEST_F(DeviceShellTest, BridgeFailureCountsAsNotInstalled) {
    // Replaces the device before OpenApp runs. The error thrown by the lookup must end in the
    // store page and a log entry, not leave OpenApp.
    Services::set<Device>(std::make_shared<Device>(std::make_unique<RecordOnlyUrlOpener>(), std::make_unique<FailingLauncher>()));
    object("Open").addComponent<OpenOtherApp>()->OpenApp("com.zarvik.quiz");
    EXPECT_EQ(device().log().values("open_url"),
              std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.zarvik.quiz&hl=en"});
    EXPECT_TRUE(logs.contains("no activity"));
}

TEST_F(DeviceShellTest, WebsiteLinksUseTheCompanyAddress) {
    auto* link = object("Link").addComponent<LinkWebsite>();
    link->CompanyWebsite();
    link->CompanyPrivacyPolicy();
    EXPECT_EQ(device().log().values("open_url"), (std::vector<std::string>{"https://www.zarvik.app", "https://www.zarvik.app/privacy-policy"}));
}

TEST_F(DeviceShellTest, MicrophonePermissionIsRequestedOnlyWhenNotGranted) {
    object("Ask").addComponent<PermissionRequester>();
    world().step();
    EXPECT_EQ(device().log().values("permission_request"), std::vector<std::string>{"android.permission.RECORD_AUDIO"});

    device().permissions().setState("android.permission.RECORD_AUDIO", PermissionState::Granted);
    object("AskAgain").addComponent<PermissionRequester>();
    world().step();
    // The first object's request is the one counted; the second object, created after the grant,
    // must add none.
    EXPECT_EQ(device().log().count("permission_request"), 1u);
}

// The camera panel with every reference linked (or the text and button left out).
class PermissionPanelTest : public test::ShellTest {
protected:
    void build(bool linked) {
        SceneObject& panel = object("PermissionPanel");
        permissionView = panel.addComponent<View>();
        allow = world().createObject("Allow", scene).addComponent<Button>();
        text = world().createObject("Message", scene).addComponent<Text>();
        text->text = "Camera access is needed";
        loadingView = hiddenObject("LoadingPanel").addComponent<View>();
        SceneObject& loaderObject = object("Loader");
        sceneLoader = loaderObject.addComponent<SceneLoaderView>();
        loading = loaderObject.addComponent<LoadingScreen>();
        loading->_sceneLoader = sceneLoader;
        handler = object("Permissions").addComponent<PermissionsHandler>();
        handler->permissionView = permissionView;
        handler->loadingView = loadingView;
        handler->_loadingScript = loading;
        // The button and text exist either way and are merely left unlinked, so a test can check
        // that the handler did not touch them.
        if (linked) {
            handler->_allowButton = allow;
            handler->_text = text;
        }
        // Comes after all the links are set, so the handler's first frame already finds them.
        world().step();
    }
    View* permissionView = nullptr;
    View* loadingView = nullptr;
    Button* allow = nullptr;
    Text* text = nullptr;
    SceneLoaderView* sceneLoader = nullptr;
    LoadingScreen* loading = nullptr;
    PermissionsHandler* handler = nullptr;
};

TEST_F(PermissionPanelTest, ExactTrueLeadsIntoTheArScene) {
    build(true);
    EXPECT_FALSE(permissionView->visible());
    // The text set in build has been cleared by the handler's first frame, and the panel hidden.
    EXPECT_EQ(text->text, "");
    handler->VerifyPermission();
    EXPECT_EQ(text->text, "Verifying camera permission...");
    // Locked while the answer is pending; a refusal unlocks it again.
    EXPECT_FALSE(allow->interactable);

    handler->HandlePermissionResult("true");
    EXPECT_EQ(text->text, "You can now use the camera");
    EXPECT_TRUE(logs.contains("Callback.permissionWasGranted = true"));
    EXPECT_TRUE(logs.contains("Camera verified"));
    EXPECT_TRUE(loadingView->visible());
    EXPECT_TRUE(sceneLoader->loading());
    // The load takes frames to finish, so the scene is awaited rather than checked at once.
    EXPECT_TRUE(stepUntil([&] { return activeSceneIs("ARScene"); }));
}

TEST_F(PermissionPanelTest, AnythingButExactTrueIsARefusal) {
    build(true);
    // Near misses in letter case and trailing space, an empty answer and another word. All go to
    // the same handler.
    for (const char* answer : {"True", "yes", "", "true "}) {
        SCOPED_TRACE(answer);
        // Asks again on each pass, which locks the button and changes the text, so every refusal
        // has to restore them itself and cannot pass on what the last one left.
        handler->VerifyPermission();
        handler->HandlePermissionResult(answer);
        EXPECT_EQ(text->text, "Please enable camera access under: Settings > Zarvik AR > Camera");
        EXPECT_TRUE(allow->interactable);
        EXPECT_TRUE(permissionView->visible());
        EXPECT_FALSE(loadingView->visible());
        EXPECT_FALSE(sceneLoader->loading());
    }
    EXPECT_FALSE(logs.contains("Camera verified"));
}

TEST_F(PermissionPanelTest, UnlinkedTextAndButtonAreReportedAndSkipped) {
    build(false);
    handler->VerifyPermission();
    EXPECT_TRUE(logs.contains("link the text label _text"));
    EXPECT_TRUE(logs.contains("link the allow button _allowButton"));
    handler->HandlePermissionResult("no");
    EXPECT_TRUE(permissionView->visible());
    // Still the text from build: without the link neither the verifying message nor the refusal
    // reaches the label, yet the panel is shown.
    EXPECT_EQ(text->text, "Camera access is needed");
    EXPECT_TRUE(allow->interactable);
}

}  // namespace
}  // namespace zk
