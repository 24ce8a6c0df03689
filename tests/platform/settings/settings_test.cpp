/*
 * Checks how a Settings value is filled and read back: from its built-in defaults, from a JSON
 * file and from name=value overrides, the last two laid over the values already there. Refused
 * input has to leave the values as they were and say why, so the failing cases check both the
 * message and the fields. The table of settings is checked too, with lookups by name leading back
 * to its entries. The tests work on local values, except the last, which replaces the process-wide
 * settings and then puts the defaults back.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/settings.h"
#include "test_support.h"

using zk::Settings;
using zk::test::TempDir;
using zk::test::writeFile;

namespace {

// Messages are checked by the parts that matter, so the rest of their wording can change without
// breaking a test.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Settings, DefaultsAndDerivedAddresses) {
    Settings s = Settings::defaults();
    EXPECT_EQ(s.resetPasscode, "quorbel");
    // defaultURL() is the store address with "Zarvik/" joined straight on, so the address has to
    // end in a slash.
    EXPECT_EQ(s.contentStoreAddress.back(), '/');
    EXPECT_EQ(s.defaultURL(), s.contentStoreAddress + "Zarvik/");
    EXPECT_EQ(s.verifierAddress(), s.defaultURL() + "reachability.txt");
    EXPECT_EQ(s.downloadStallTimeoutSeconds, 30);
    EXPECT_EQ(s.galleryPermission, "Granted");

    // The verifier follows a moved content store unless it is set itself.
    ASSERT_TRUE(s.set("contentStoreAddress", "http://127.0.0.1:8080/bucket", nullptr));
    // The address was given without its final slash and set() added it; otherwise this would read
    // bucketZarvik/. Both derived addresses follow the new store with no further call.
    EXPECT_EQ(s.defaultURL(), "http://127.0.0.1:8080/bucket/Zarvik/");
    EXPECT_EQ(s.verifierAddress(), "http://127.0.0.1:8080/bucket/Zarvik/reachability.txt");
    ASSERT_TRUE(s.set("verifierUrl", "http://127.0.0.1:9/ok", nullptr));
    EXPECT_EQ(s.verifierAddress(), "http://127.0.0.1:9/ok");
}

TEST(Settings, TheTableDescribesEveryMemberOnce) {
    std::set<std::string_view> names;
    for (const auto& info : Settings::table()) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_FALSE(info.help.empty()) << info.name;
        // Compares addresses: find() has to return the table's own entry and not a copy of it.
        EXPECT_EQ(Settings::find(info.name), &info);
    }
    // Adding or removing a setting changes this count, so the number has to be kept in step with
    // the table.
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(Settings::find("nope"), nullptr);

    Settings s;
    s.resetPasscode = "s3cret-pass";
    const std::string text = s.describe();
    // Searches the whole description, so the passcode may not turn up under another setting
    // either.
    EXPECT_FALSE(contains(text, "s3cret-pass"));
    EXPECT_TRUE(contains(text, "resetPasscode (string) = (hidden)"));
    EXPECT_TRUE(contains(text, "downloadStallTimeoutSeconds (integer) = 30"));
    EXPECT_TRUE(contains(text, "installedApps (list of strings) = []"));
    EXPECT_TRUE(contains(text, "downloadMaxMegabytes (integer) = 1024"));
    EXPECT_TRUE(contains(text, "downloadLowSpeedBytesPerSecond (integer) = 1024"));
    EXPECT_TRUE(contains(text, "downloadLowSpeedSeconds (integer) = 30"));
}

TEST(Settings, AFileSetsItsValuesOnTopOfTheCurrentOnes) {
    TempDir dir;
    writeFile(dir / "settings.json", R"({
        "contentStoreAddress": "http://127.0.0.1:4000/store",
        "resetPasscode": "other",
        "companyWebsite": "https://example.test/",
        "downloadStallTimeoutSeconds": 5,
        "installedApps": ["com.example.one", "com.example.two"],
        "galleryPermission": "Denied"
    })");
    Settings s;
    // The file does not mention productName, so this value shows that loading leaves such settings
    // as they were instead of resetting them to their defaults.
    s.productName = "kept";
    std::string error;
    ASSERT_TRUE(s.loadFile(dir / "settings.json", &error)) << error;
    // Addresses are normalised on loading: the store gains a final slash because paths are joined
    // to it, while the company website loses the one it had.
    EXPECT_EQ(s.contentStoreAddress, "http://127.0.0.1:4000/store/");
    EXPECT_EQ(s.resetPasscode, "other");
    EXPECT_EQ(s.companyWebsite, "https://example.test");
    EXPECT_EQ(s.downloadStallTimeoutSeconds, 5);
    EXPECT_EQ(s.installedApps, (std::vector<std::string>{"com.example.one", "com.example.two"}));
    EXPECT_EQ(s.galleryPermission, "Denied");
    EXPECT_EQ(s.productName, "kept");
    EXPECT_EQ(s.audioBackend, "auto");
}

TEST(Settings, BadFilesAreRefusedWithTheFileAndTheKeyNamedAndChangeNothing) {
    struct Case {
        const char* content;
        std::vector<std::string> inMessage;
    };
    // Types are strict: "30" in quotes and 2.5 are both refused for an integer. 99999999999 is a
    // readable number that fails the range, while 1e999 is too large for a double and fails
    // earlier, as a parse error. The row with productName "fine" puts a good value before a bad
    // one, to show that the good one is not kept.
    const Case cases[] = {
        {R"({"contentStore": "http://x/"})", {"unknown setting \"contentStore\""}},
        {R"({"downloadStallTimeoutSeconds": "30"})", {"\"downloadStallTimeoutSeconds\"", "integer", "string"}},
        {R"({"downloadStallTimeoutSeconds": 2.5})", {"\"downloadStallTimeoutSeconds\"", "integer"}},
        {R"({"downloadStallTimeoutSeconds": 0})", {"\"downloadStallTimeoutSeconds\"", "between 1 and"}},
        {R"({"downloadStallTimeoutSeconds": 99999999999})", {"out of range"}},
        {R"({"downloadMaxMegabytes": 0})", {"\"downloadMaxMegabytes\"", "between 1 and 1048576"}},
        {R"({"downloadLowSpeedBytesPerSecond": -1})", {"\"downloadLowSpeedBytesPerSecond\"", "between 0 and 1073741824"}},
        {R"({"downloadLowSpeedSeconds": 0})", {"\"downloadLowSpeedSeconds\"", "between 1 and 86400"}},
        {R"({"resetPasscode": 1234})", {"\"resetPasscode\"", "must be a string", "number"}},
        {R"({"installedApps": "com.example"})", {"\"installedApps\"", "list of strings"}},
        {R"({"installedApps": ["a", 2]})", {"\"installedApps\"", "list of strings"}},
        {R"({"galleryPermission": "granted"})", {"\"galleryPermission\"", "\"Granted\", \"Denied\", \"ShouldAsk\""}},
        {R"({"contentStoreAddress": "ftp://host/"})", {"\"contentStoreAddress\"", "http://"}},
        {R"({"contentStoreAddress": "https://"})", {"\"contentStoreAddress\"", "host"}},
        {R"({"productName": "fine", "resetPasscode": null})", {"\"resetPasscode\""}},
        {R"(["contentStoreAddress"])", {"JSON object"}},
        {R"({"contentStoreAddress": )", {"not valid JSON"}},
        {R"({"downloadStallTimeoutSeconds": 1e999})", {"not valid JSON", "number overflow"}},
        {R"({"downloadStallTimeoutSeconds": 6e952})", {"not valid JSON", "number overflow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        writeFile(dir / "my-settings.json", c.content);
        // Each row gets a new value, so a change let through by one row cannot affect the next.
        Settings s;
        std::string error;
        EXPECT_FALSE(s.loadFile(dir / "my-settings.json", &error));
        EXPECT_TRUE(contains(error, (dir / "my-settings.json").string())) << error;
        for (const auto& part : c.inMessage) EXPECT_TRUE(contains(error, part)) << error;
        EXPECT_EQ(s.productName, "Zarvik AR");
        EXPECT_EQ(s.resetPasscode, "quorbel");
    }
    Settings s;
    std::string error;
    EXPECT_FALSE(s.loadFile("/no/such/settings.json", &error));
    EXPECT_TRUE(contains(error, "/no/such/settings.json")) << error;
}

TEST(Settings, CommandLineOverridesAreTypedByTheSetting) {
    Settings s;
    std::string error;
    // Each text is converted by its setting's type: 7 becomes an integer, and com.a,com.b a list
    // split at the comma. Only the first '=' separates name from value, so has=equals stays whole.
    ASSERT_TRUE(s.applyOverrides({"downloadStallTimeoutSeconds=7", "installedApps=com.a,com.b",
                                  "resetPasscode=has=equals", "forcedReachability=", "audioBackend=virtual"},
                                 &error))
        << error;
    EXPECT_EQ(s.downloadStallTimeoutSeconds, 7);
    EXPECT_EQ(s.installedApps, (std::vector<std::string>{"com.a", "com.b"}));
    EXPECT_EQ(s.resetPasscode, "has=equals");
    EXPECT_EQ(s.forcedReachability, "");
    EXPECT_EQ(s.audioBackend, "virtual");
    // An empty value clears the two entries set above; it does not give a list holding one empty
    // string.
    ASSERT_TRUE(s.applyOverrides({"installedApps="}, &error)) << error;
    EXPECT_TRUE(s.installedApps.empty());
}

TEST(Settings, BadOverridesAreRefusedAndChangeNothing) {
    struct Case {
        std::string item;
        std::string inMessage;
    };
    // An integer must use up its whole text, so 12s is refused, and an empty value, fine for a
    // string, is no number. -3 parses and then fails the range. A missing '=' and a missing name
    // get the same message.
    const Case cases[] = {
        {"downloadStallTimeoutSeconds=abc", "must be an integer, not \"abc\""},
        {"downloadStallTimeoutSeconds=12s", "must be an integer"},
        {"downloadStallTimeoutSeconds=", "must be an integer"},
        {"downloadStallTimeoutSeconds=-3", "between 1 and"},
        {"forcedReachability=lan", "\"none\", \"data\", \"wifi\""},
        {"noSuchSetting=1", "unknown setting \"noSuchSetting\""},
        {"resetPasscode", "name=value"},
        {"=quorbel", "name=value"},
        {"companyWebsite=www.zarvik.app", "http://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Settings s;
        std::string error;
        // The first, valid override is not kept either: a run starts with all its settings or none.
        EXPECT_FALSE(s.applyOverrides({"productName=changed", c.item}, &error));
        EXPECT_TRUE(contains(error, c.inMessage)) << error;
        EXPECT_EQ(s.productName, "Zarvik AR");
        EXPECT_EQ(s.downloadStallTimeoutSeconds, 30);
    }
}

TEST(Settings, TheProcessWideSettingsCanBeReplaced) {
    Settings s;
    s.resetPasscode = "changed";
    zk::setSettings(s);
    EXPECT_EQ(zk::settings().resetPasscode, "changed");
    // The replaced settings outlive this test, so the defaults go back in for whatever runs later
    // in the process.
    zk::setSettings(Settings::defaults());
    EXPECT_EQ(zk::settings().resetPasscode, "quorbel");
}
