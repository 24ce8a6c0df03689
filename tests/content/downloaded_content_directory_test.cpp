// The panel of downloaded products over a real product folder: which slots can be pressed,
// the deletion after the confirmation, and what it must never delete.

#include "content/downloaded_content_directory.h"

#include <filesystem>

#include "download_test_fixture.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/ui.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a live panel with four slot buttons, a hidden confirmation view and the
// directory component wired to them. Tests place files on disk, call the component, then read the
// buttons, the log, the stored preference and the folder to see what happened.
class DirectoryTest : public DownloadTest {
protected:
    // The base SetUp comes first because the world, the scene and the download folders used here
    // come from it. The slots and the confirmation view are built before the component so that its
    // fields can all be filled before the first frame runs.
    void SetUp() override {
        DownloadTest::SetUp();
        SceneObject& panel = world().createObject("Panel", scene);
        const char* names[] = {"DemoSlot", "TrafficSlot", "AnatomySlot", "GalaxySlot"};
        for (int i = 0; i < 4; ++i) {
            SceneObject& slot = world().createObject(names[i], scene);
            slot.setParent(&panel, false);
            buttons[i] = slot.addComponent<Button>();
            slots[i] = &slot;
        }
        SceneObject& confirm = world().createObject("ConfirmDelete", scene);
        confirmView = confirm.addComponent<View>();
        // Hidden from the start, so a later visible() can only be the result of SetItemToDelete.
        confirmView->Hide(true);
        directory = panel.addComponent<DownloadedContentDirectory>();
        directory->seriesName1 = slots[0];
        directory->seriesName2 = slots[1];
        directory->seriesName3 = slots[2];
        directory->seriesName4 = slots[3];
        directory->confirmDelete = confirmView;
        // Android is the only platform flag set here. Tests of the deletion passes clear it or add
        // the others.
        directory->isAndroid = true;
        // Runs the component's first frame with its fields already set. Fields assigned after this
        // point would come too late for anything done in that frame.
        world().step();
    }

    fs::path productFolder() const { return fs::path(Defines::localPath) / Defines::platformName; }
    // The listing and the deletion are tested by file name only, so the contents can be any bytes
    // and need not form a real bundle.
    void placeProduct(const std::string& name, const std::string& bytes = "bundle") {
        writeFile(productFolder() / name, bytes);
    }
    // Results come in slot order: demo, traffic, anatomy, galaxy. So {true, false, false, true}
    // means that demo and galaxy can be pressed.
    std::vector<bool> interactable() const {
        std::vector<bool> out;
        for (auto* b : buttons) out.push_back(b->interactable);
        return out;
    }
    // Plays the user's two steps. The first stores the slot object's name under "DeleteItem", and
    // the second works from that stored name, so the order matters.
    void chooseAndDelete(int slot) {
        directory->SetItemToDelete(slots[slot]);
        directory->DeleteOneInDirectory();
    }

    DownloadedContentDirectory* directory = nullptr;
    SceneObject* slots[4] = {};
    Button* buttons[4] = {};
    View* confirmView = nullptr;
};

// Nothing but SetUp has run, so the result comes from the single frame stepped there, before any
// listing.
TEST_F(DirectoryTest, FirstFrameMakesEverySlotNonInteractable) {
    EXPECT_EQ(interactable(), (std::vector<bool>{false, false, false, false}));
}

// One folder layout and what a single DisplayDirectory call must make of it.
struct ListingCase {
    const char* what;
    std::vector<std::string> productFiles;  // directly in the product folder
    std::vector<std::string> otherFiles;    // relative to the content folder
    std::vector<bool> expected;
    // Counts the files the listing reports, not the slots it turns on: notes.txt matches no
    // product yet gives one line, while a .part file gives none.
    std::size_t fileInfoLines;
    // GoogleTest finds this through the argument's type and prints the label when a case fails,
    // instead of a dump of the object's bytes.
    friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.what; }
};

class DirectoryListingTest : public DirectoryTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(DirectoryListingTest, SlotsFollowTheFilesDirectlyInTheProductFolder) {
    const ListingCase& c = GetParam();
    for (auto& name : c.productFiles) placeProduct(name);
    for (auto& rel : c.otherFiles) writeFile(fs::path(Defines::localPath) / rel, "x");
    // SetUp has already left the buttons off. Without turning them on, a slot expected to be off
    // would pass even if the listing never touched it.
    for (auto* b : buttons) b->interactable = true;  // the listing starts from all off

    directory->DisplayDirectory();

    EXPECT_EQ(interactable(), c.expected) << c.what;
    EXPECT_EQ(logs.count("File Info:"), c.fileInfoLines) << c.what;
    EXPECT_TRUE(logs.contains(folders().persistentData.string()));
}

// In the first case zv_demo turns on slot 0 and zv_galaxy slot 3, with two log lines for the two
// files. The tests are named by index because GoogleTest allows no spaces in a parameter name, and
// the labels have them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryListingTest,
    ::testing::Values(
        ListingCase{"galaxy and demo", {"zv_galaxy", "zv_demo"}, {}, {true, false, false, true}, 2},
        ListingCase{"a longer name holding a key", {"zv_demo_v2.bin"}, {}, {true, false, false, false}, 1},
        ListingCase{"files of no product", {"notes.txt"}, {}, {false, false, false, false}, 1},
        ListingCase{"no product folder", {}, {}, {false, false, false, false}, 0},
        ListingCase{"a download still being written", {".zv_galaxy.4242.0.part"}, {}, {false, false, false, false}, 0},
        ListingCase{"elsewhere in the content folder",
                    {},
                    {"zv_galaxy", "Android/old/zv_human_anatomy"},
                    {false, false, false, false},
                    0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The galaxy key stands first in the file name, yet only the demo slot comes on: keys are tried in
// slot order, and one file turns on one slot at most.
TEST_F(DirectoryTest, TheFirstKeyInSlotOrderWinsForAFileHoldingTwo) {
    placeProduct("zv_galaxy+zv_demo");
    directory->DisplayDirectory();
    EXPECT_EQ(interactable(), (std::vector<bool>{true, false, false, false}));
}

// Surrounds the chosen product with files that must survive: another product, an unfinished
// download whose name holds the same key, a file of the same name one folder up, and a user's
// recording.
TEST_F(DirectoryTest, DeletingAChosenSlotRemovesOnlyItsProductAndRefreshes) {
    placeProduct("zv_human_anatomy");
    placeProduct("zv_demo");
    placeProduct(".zv_human_anatomy.77.0.part", "partial");
    writeFile(fs::path(Defines::localPath) / "zv_human_anatomy", "outside the product folder");
    writeFile(folders().persistentData / "Recordings" / "msg_1.wav", "voice");
    directory->DisplayDirectory();
    ASSERT_EQ(interactable(), (std::vector<bool>{true, false, true, false}));

    // The two steps are called separately here, so the stored name and the visible confirmation
    // can be checked before anything is deleted.
    directory->SetItemToDelete(slots[2]);
    EXPECT_EQ(Services::get<PrefStore>()->GetString("DeleteItem"), "AnatomySlot");
    EXPECT_TRUE(confirmView->visible());
    directory->DeleteOneInDirectory();

    EXPECT_FALSE(files::exists(productFolder() / "zv_human_anatomy"));
    EXPECT_EQ(logs.count("File Deleted"), 1u);
    // No second DisplayDirectory call is made by the test, so the anatomy slot going off shows
    // that the deletion refreshes the list itself.
    EXPECT_EQ(interactable(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(files::exists(productFolder() / "zv_demo"));
    EXPECT_TRUE(files::exists(productFolder() / ".zv_human_anatomy.77.0.part"));
    EXPECT_TRUE(files::exists(fs::path(Defines::localPath) / "zv_human_anatomy"));
    EXPECT_TRUE(files::exists(folders().persistentData / "Recordings" / "msg_1.wav"));
    // The stored choice outlives the deletion; it is not cleared.
    EXPECT_EQ(Services::get<PrefStore>()->GetString("DeleteItem"), "AnatomySlot");
}

// Three flags are set, and two files hold the demo key. The first pass removes both, leaving
// nothing for later passes, so the log shows two deletions and not six.
TEST_F(DirectoryTest, EverySetFlagRunsAPassButOnlyTheFirstFindsFiles) {
    placeProduct("zv_demo");
    placeProduct("zv_demo_intro.mp4");
    placeProduct("zv_galaxy");
    directory->isEditor = true;
    directory->isIos = true;
    chooseAndDelete(0);
    EXPECT_EQ(logs.count("File Deleted"), 2u);
    EXPECT_FALSE(files::exists(productFolder() / "zv_demo"));
    EXPECT_FALSE(files::exists(productFolder() / "zv_demo_intro.mp4"));
    EXPECT_TRUE(files::exists(productFolder() / "zv_galaxy"));
}

// Covers two ways for the deletion to find no work: no platform pass to run, then a stored name
// that belongs to no slot.
TEST_F(DirectoryTest, NoFlagOrAnUnknownSlotNameDeletesNothingAndStillRefreshes) {
    placeProduct("zv_galaxy");
    directory->isAndroid = false;
    chooseAndDelete(3);
    EXPECT_TRUE(files::exists(productFolder() / "zv_galaxy"));
    EXPECT_EQ(interactable(), (std::vector<bool>{false, false, false, true}));

    directory->isAndroid = true;
    // Written straight to the store, because SetItemToDelete could only put the name of an
    // existing object there.
    Services::get<PrefStore>()->SetString("DeleteItem", "NoSuchSlot");
    directory->DeleteOneInDirectory();
    EXPECT_TRUE(files::exists(productFolder() / "zv_galaxy"));
    EXPECT_EQ(logs.count("File Deleted"), 0u);
    // One file listed by two refreshes gives two lines, so both calls refreshed although neither
    // deleted.
    EXPECT_EQ(logs.count("File Info:"), 2u);
}

// Gives slot 1 unusable keys in turn. The traffic file, the demo file and the recording are there
// to show that nothing is removed, whatever the key points at.
TEST_F(DirectoryTest, AKeyThatWouldLeaveTheProductFolderIsRefused) {
    placeProduct("zv_traffic_light");
    placeProduct("zv_demo");
    writeFile(folders().persistentData / "Recordings" / "msg_1.wav", "voice");
    for (const char* bad : {"", "..", "../../Recordings/msg_1.wav", "Recordings/msg_1.wav"}) {
        // Cleared on every turn; otherwise the refusal logged for an earlier key would satisfy the
        // check for a later one.
        logs.sink().clear();
        directory->productKeys[1] = bad;
        chooseAndDelete(1);
        EXPECT_TRUE(logs.contains("Refused product key")) << bad;
        EXPECT_EQ(logs.count("File Deleted"), 0u) << bad;
        EXPECT_TRUE(files::exists(productFolder() / "zv_traffic_light")) << bad;
        EXPECT_TRUE(files::exists(productFolder() / "zv_demo")) << bad;
        EXPECT_TRUE(files::exists(folders().persistentData / "Recordings" / "msg_1.wav")) << bad;
        // The listing leaves the slot off rather than matching every file.
        EXPECT_EQ(interactable(), (std::vector<bool>{true, false, false, false})) << bad;
    }
}

// The preference is set beforehand, so an overwrite by the null call would show.
TEST_F(DirectoryTest, SetItemToDeleteWithoutAnObjectChangesNothing) {
    Services::get<PrefStore>()->SetString("DeleteItem", "DemoSlot");
    directory->SetItemToDelete(nullptr);
    EXPECT_EQ(Services::get<PrefStore>()->GetString("DeleteItem"), "DemoSlot");
    EXPECT_FALSE(confirmView->visible());
    EXPECT_TRUE(logs.contains("SetItemToDelete needs the slot object"));
}

// Scene files that would make the panel delete the wrong files are refused when loaded.
TEST_F(DirectoryTest, ScenesWithUnsafeKeysOrTwinSlotNamesAreRefused) {
    struct Case {
        const char* fields;
        const char* message;
    };
    // Two slots may not share an object name because the choice is stored by name alone: "A" and
    // "B/A" are different objects, but both would be stored as "A".
    const Case cases[] = {
        {R"("productKeys": ["zv_demo", "../x", "zv_human_anatomy", "zv_galaxy"])", "productKeys[1]"},
        {R"("productKeys": ["zv_demo"])", "one key per slot"},
        {R"("seriesName1": {"object": "A"}, "seriesName2": {"object": "B/A"})", "the same name"},
        {R"("seriesName1": {"object": "C"})", "has no Button"},
    };
    for (const Case& c : cases) {
        // The raw string stops inside the open "fields" object, c.fields fills it, and the tail
        // closes the six brackets still open. The objects A, B/A and C exist so that the cases
        // have something to refer to.
        const std::string text = std::string(R"({"name": "Panel", "objects": [
            {"name": "A", "components": [{"type": "Button"}]},
            {"name": "B", "children": [{"name": "A", "components": [{"type": "Button"}]}]},
            {"name": "C"},
            {"name": "Directory", "components": [{"type": "DownloadedContentDirectory", "fields": {)") +
                                 c.fields + "}}]}]}";
        SceneSource source{"Panel", "Panel.json", [text] { return std::optional<std::string>(text); }, nullptr};
        // A scene that loads is recorded as a failure without ending the loop, so the remaining
        // cases still run. The message must name both the fault and the scene file.
        try {
            world().loadSceneNow(source);
            ADD_FAILURE() << "loaded: " << c.fields;
        } catch (const SceneError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Panel.json"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace zk::test
