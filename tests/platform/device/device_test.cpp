/*
 * Checks screen rotation, permission requests, starting other applications and handing URLs to an
 * outside program. The screen, the permissions and the device record what they are asked to do in
 * a DeviceLog, and the tests read it back by event name to check both content and order. Tests
 * that depend on settings install them for the whole process before making a headless device, and
 * their fixture restores the defaults. The opener tests start a real script and learn what it
 * received from a file it writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/device.h"
#include "platform/settings.h"
#include "test_support.h"

namespace zk {
namespace {

using O = ScreenOrientation;

TEST(DeviceScreen, AutomaticRotationFollowsTheDeviceOnlyWhereAllowed) {
    DeviceLog log;
    DeviceScreen screen(log);
    // What is shown and what was requested are separate values: automatic rotation is the request,
    // portrait the result.
    EXPECT_EQ(screen.orientation(), O::Portrait);
    EXPECT_EQ(screen.requestedOrientation(), O::AutoRotation);

    screen.setDeviceOrientation(O::LandscapeRight);
    EXPECT_EQ(screen.orientation(), O::LandscapeRight);

    screen.setAutorotate(O::PortraitUpsideDown, false);
    // The screen remembers this position although it does not show it, which is why allowing it
    // later needs no new turn of the device.
    screen.setDeviceOrientation(O::PortraitUpsideDown);
    EXPECT_EQ(screen.orientation(), O::LandscapeRight);  // not allowed: keeps what it shows

    // Allowing it again turns the screen to the way the device is held.
    screen.setAutorotate(O::PortraitUpsideDown, true);
    EXPECT_EQ(screen.orientation(), O::PortraitUpsideDown);

    EXPECT_EQ(log.values("autorotate"), (std::vector<std::string>{"portrait_upside_down=false", "portrait_upside_down=true"}));
}

TEST(DeviceScreen, FixedOrientationIgnoresHowTheDeviceIsHeld) {
    DeviceLog log;
    DeviceScreen screen(log);
    screen.setOrientation(O::LandscapeLeft);
    // Ignored for now but not lost: once rotation is automatic again, the screen goes to portrait
    // without another call.
    screen.setDeviceOrientation(O::Portrait);
    EXPECT_EQ(screen.orientation(), O::LandscapeLeft);
    EXPECT_EQ(screen.requestedOrientation(), O::LandscapeLeft);

    screen.setOrientation(O::AutoRotation);
    EXPECT_EQ(screen.orientation(), O::Portrait);
    // AutoRotation is a request, not a direction the screen can turn to, so it does not count as
    // an allowed one.
    EXPECT_FALSE(screen.autorotate(O::AutoRotation));
    // Only requests are logged under this name; the turn of the device between them leaves no
    // entry.
    EXPECT_EQ(log.values("orientation"), (std::vector<std::string>{"landscape_left", "auto_rotation"}));
}

TEST(DeviceScreen, OrientationNamesReadBack) {
    // The list is written by hand, so a new orientation has to be added here to be covered.
    for (O o : {O::Portrait, O::PortraitUpsideDown, O::LandscapeLeft, O::LandscapeRight, O::AutoRotation})
        EXPECT_EQ(orientationFromName(orientationName(o)), o);
    EXPECT_FALSE(orientationFromName("sideways"));
}

TEST(Permissions, RequestTakesTheAnswerSetForItElseStaysAsked) {
    DeviceLog log;
    Permissions permissions(log);
    EXPECT_EQ(permissions.state("android.permission.CAMERA"), PermissionState::NotAsked);

    // No answer was set for this permission, so the request stays open, and open does not count as
    // granted.
    permissions.request("android.permission.CAMERA");
    EXPECT_EQ(permissions.state("android.permission.CAMERA"), PermissionState::Asked);
    EXPECT_FALSE(permissions.granted("android.permission.CAMERA"));

    permissions.setAnswer("android.permission.RECORD_AUDIO", false);
    permissions.request("android.permission.RECORD_AUDIO");
    EXPECT_EQ(permissions.state("android.permission.RECORD_AUDIO"), PermissionState::Denied);

    // A later answer of "granted" is given to the next request; a granted one is not taken back.
    permissions.setAnswer("android.permission.RECORD_AUDIO", true);
    permissions.request("android.permission.RECORD_AUDIO");
    EXPECT_TRUE(permissions.granted("android.permission.RECORD_AUDIO"));
    permissions.setAnswer("android.permission.RECORD_AUDIO", false);
    permissions.request("android.permission.RECORD_AUDIO");
    EXPECT_TRUE(permissions.granted("android.permission.RECORD_AUDIO"));

    // One request for the camera and three for the microphone: the last is logged too, although
    // the permission was already granted.
    EXPECT_EQ(log.count("permission_request"), 4u);
}

class DeviceWithSettings : public ::testing::Test {
protected:
    // Settings are global, and TearDown runs even when an ASSERT ends the test early, so they
    // cannot leak into the next test.
    void TearDown() override { setSettings(Settings::defaults()); }
};

TEST_F(DeviceWithSettings, InstalledApplicationsAreThoseTheSettingLists) {
    Settings s = Settings::defaults();
    s.installedApps = {"com.zarvik.quiz"};
    setSettings(s);
    auto device = Device::headless();
    auto intent = device->launchIntentForPackage("com.zarvik.quiz");
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->packageName, "com.zarvik.quiz");
    // Names must match as a whole; sharing the beginning with an installed application is not
    // enough.
    EXPECT_FALSE(device->launchIntentForPackage("com.zarvik.quiz.other"));
    device->startActivity(*intent);
    EXPECT_EQ(device->log().values("start_activity"), std::vector<std::string>{"com.zarvik.quiz"});
}

TEST_F(DeviceWithSettings, QuitAndUrlsAreRecordedAndProductNameComesFromTheSettings) {
    Settings s = Settings::defaults();
    s.productName = "Zarvik Test";
    setSettings(s);
    auto device = Device::headless();
    EXPECT_FALSE(device->quitRequested());
    device->openURL("https://www.zarvik.app");
    device->quit();
    EXPECT_TRUE(device->quitRequested());
    EXPECT_EQ(device->productName(), "Zarvik Test");
    // Stops the test here if the count is wrong, since the next lines index both events.
    ASSERT_EQ(device->log().events().size(), 2u);
    EXPECT_EQ(device->log().events()[0].kind, "open_url");
    EXPECT_EQ(device->log().events()[1].kind, "quit");
}

// The desktop opener with a stand-in program that writes the arguments it was given.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir / "opener.sh";
        out = dir / "args.txt";
        // Writes the number of arguments, then each on its own line. The text goes to a .tmp file
        // that is then renamed, so waitForOutput, which only looks for the file's existence,
        // cannot read a half-written one.
        test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + out.string() + ".tmp\" && mv \"" + out.string() +
                                     ".tmp\" \"" + out.string() + "\"\n");
        // The script is started as a program, so it needs the execute permission.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    std::string waitForOutput() {
        // The script runs as a separate process, so its file is polled for, up to 500 times 10 ms,
        // or about 5 seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(out) ? test::readFile(out) : std::string("(nothing)");
    }

    test::TempDir dir;
    test::LogCapture logs;
    std::filesystem::path program;
    std::filesystem::path out;
};

TEST_F(DesktopOpenerTest, UrlReachesTheOpenerAsOneArgumentUntouchedByAShell) {
    DesktopUrlOpener opener(program.string());
    // A shell would split this at the space and the semicolon, run touch and expand $(id). The
    // leading 1 in the expected output shows that it arrived as a single argument.
    std::string url = "https://x.example/a b;touch " + (dir / "pwned").string() + " $(id)&q='1'";
    EXPECT_TRUE(opener.open(url));
    EXPECT_EQ(waitForOutput(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(DesktopOpenerTest, OptionLikeOrEmptyTextIsRefusedAndNothingRuns) {
    DesktopUrlOpener opener(program.string());
    for (std::string bad : {std::string("--help"), std::string("-x"), std::string(), std::string("http://a\0b", 10)}) {
        EXPECT_FALSE(opener.open(bad)) << bad;
    }
    EXPECT_EQ(logs.count("not a URL"), 4u);
    // Gives a script started by mistake time to write its file, so that its absence means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(DesktopOpenerTest, MissingOpenerIsAnErrorNotACrash) {
    DesktopUrlOpener opener((dir / "no-such-opener").string());
    EXPECT_FALSE(opener.open("https://www.zarvik.app"));
    EXPECT_TRUE(logs.contains("Cannot open the URL \"https://www.zarvik.app\""));
}

}  // namespace
}  // namespace zk
