// Registry fields read and written as JSON, and the UI components: Button switches
// and bindings, View transitions.

#include "engine_fixture.h"

namespace zk::test {
namespace {

// A record nested in Sample, both alone and in a list. Its target shows that object references are
// converted inside records too.
struct Step {
    std::string name;
    float weight = 0.0f;
    Ref<SceneObject> target;
};

// Has one field for each kind of value the registry converts. The names given in describe are the
// keys used by setField and getField.
class Sample : public Behaviour {
public:
    enum class Mode { Off = 0, Slow = 1, Fast = 2 };
    int i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s;
    glm::vec3 v{0.0f};
    // glm's constructor takes w first, so this is the identity rotation. The JSON form puts w
    // last.
    glm::quat q{1, 0, 0, 0};
    Mode mode = Mode::Off;
    Step step;
    std::vector<int> numbers;
    std::vector<Step> steps;
    Ref<SceneObject> object;
    Ref<Recorder> recorder;

    static void describe(TypeBuilder<Sample>& t) {
        t.field("i", &Sample::i).field("f", &Sample::f).field("b", &Sample::b).field("s", &Sample::s).field("v", &Sample::v);
        t.field("q", &Sample::q).field("mode", &Sample::mode).field("step", &Sample::step).field("numbers", &Sample::numbers);
        t.field("steps", &Sample::steps).field("object", &Sample::object).field("recorder", &Sample::recorder);
    }
};

// Operations of every argument kind a binding can pass.
class Receiver : public Behaviour {
public:
    // Every operation appends its kind, its value and a trailing space, so a single string
    // comparison checks which operations ran, in what order and with what argument.
    std::string got;
    void None() { got += "none "; }
    void Text(std::string s) { got += "s:" + s + " "; }
    void Number(int n) { got += "i:" + std::to_string(n) + " "; }
    // std::to_string prints six decimals, so 0.25 becomes "0.250000", and the first four
    // characters bring it back to "0.25".
    void Fraction(float x) { got += "f:" + std::to_string(x).substr(0, 4) + " "; }
    void Flag(bool x) { got += std::string("b:") + (x ? "true" : "false") + " "; }
    void Object(SceneObject* o) { got += "o:" + (o ? o->name : std::string("null")) + " "; }
    void Rec(Recorder* r) { got += "c:" + (r ? r->label : std::string("null")) + " "; }
    static void describe(TypeBuilder<Receiver>& t) {
        t.op("None", &Receiver::None).op("Text", &Receiver::Text).op("Number", &Receiver::Number).op("Fraction", &Receiver::Fraction);
        t.op("Flag", &Receiver::Flag).op("Object", &Receiver::Object).op("Rec", &Receiver::Rec);
    }
};

class RegistryUi : public EngineTest {
protected:
    RegistryUi() {
        // Step and Mode are types of the test's own, so the registry has to be told about them
        // before fields of Sample that use them can be converted.
        registry.record<Step>("Step").field("name", &Step::name).field("weight", &Step::weight).field("target", &Step::target);
        registry.enumeration<Sample::Mode>("Mode", {{"Off", Sample::Mode::Off}, {"Slow", Sample::Mode::Slow}, {"Fast", Sample::Mode::Fast}});
        registry.add<Sample>("Sample");
        registry.add<Receiver>("Receiver");
    }
};

TEST_F(RegistryUi, FieldsRoundTripAsJson) {
    SceneObject& o = world->createObject("O");
    SceneObject& other = world->createObject("Other");
    SceneObject& child = world->createObject("Kid");
    child.setParent(&other);
    auto* rec = child.addComponent<Recorder>();
    rec->label = "kid";
    auto* sample = o.addComponent<Sample>();
    // The context ties conversion to this world, so that a path such as Other/Kid can be turned
    // into a live object and back again.
    CodecContext ctx = worldCodecContext(*world);
    // Each value is written exactly as the registry writes it, since the test compares what comes
    // back with what went in. Empty references appear as null, and the fractions are ones a float
    // holds exactly. The last row, enabled, is not in Sample's describe and comes with every
    // Behaviour.
    const struct {
        const char* field;
        const char* json;
    } cases[] = {
        {"i", "42"},
        {"f", "1.5"},
        {"b", "true"},
        {"s", "\"text\""},
        {"v", "[1.0, 2.0, 3.0]"},
        {"q", "[0.0, 0.0, 1.0, 0.0]"},
        {"mode", "\"Fast\""},
        {"step", R"({"name": "a", "target": {"object": "Other/Kid"}, "weight": 0.5})"},
        {"numbers", "[3, 1, 2]"},
        {"steps", R"([{"name": "x", "target": null, "weight": 1.0}, {"name": "y", "target": {"object": "Other"}, "weight": 2.0}])"},
        {"object", R"({"object": "Other/Kid"})"},
        {"recorder", R"({"component": "Recorder", "object": "Other/Kid"})"},
        {"enabled", "false"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.field);
        Json value = Json::parse(c.json);
        ASSERT_TRUE(registry.setField(*sample, c.field, value, ctx));
        auto back = registry.getField(*sample, c.field, ctx);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, value);
    }
    EXPECT_EQ(sample->i, 42);
    // The JSON [0, 0, 1, 0] means x 0, y 0, z 1, w 0. In glm's order, w first, that is quat(0, 0,
    // 0, 1), a half turn about z.
    EXPECT_EQ(sample->q, glm::quat(0, 0, 0, 1)) << "rotations are written [x, y, z, w]";
    EXPECT_EQ(sample->mode, Sample::Mode::Fast);
    EXPECT_EQ(sample->step.target.get(), &child);
    EXPECT_EQ(sample->steps[1].target.get(), &other);
    EXPECT_EQ(sample->recorder.get(), rec);
    EXPECT_FALSE(sample->enabled());
    // An unknown field name is reported by the return value, whereas a bad value for a known field
    // throws FieldError.
    EXPECT_FALSE(registry.setField(*sample, "nope", 1, ctx));
    EXPECT_FALSE(registry.getField(*sample, "nope", ctx).has_value());
}

TEST_F(RegistryUi, BadFieldValuesThrowAndLeaveTheField) {
    SceneObject& o = world->createObject("O");
    auto* sample = o.addComponent<Sample>();
    // These values differ from the defaults, so the checks at the end notice a field that was
    // reset as well as one that was overwritten.
    sample->i = 5;
    sample->numbers = {9};
    sample->mode = Sample::Mode::Slow;
    CodecContext ctx = worldCodecContext(*world);
    // says is a piece of text the error must contain, so that the message points to the cause. In
    // the numbers row, element 0 is valid and element 1 is not, and the list must still keep its
    // old contents. In the recorder row the object O exists but carries no Recorder.
    const struct {
        const char* field;
        const char* json;
        const char* says;
    } cases[] = {
        {"i", "1.5", "integer"},
        {"i", "\"5\"", "integer"},
        {"f", "true", "number"},
        {"b", "\"yes\"", "boolean"},
        {"s", "3", "string"},
        {"v", "[1, 2]", "3"},
        {"q", "[1, 2, 3]", "rotation"},
        {"mode", "\"Medium\"", "Off, Slow, Fast"},
        {"step", R"({"name": "a", "height": 2})", "height"},
        {"numbers", "[1, \"two\"]", "element 1"},
        {"object", R"({"object": "Nowhere"})", "Nowhere"},
        {"recorder", R"({"object": "O", "component": "Recorder"})", "no Recorder"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.json);
        try {
            registry.setField(*sample, c.field, Json::parse(c.json), ctx);
            // Reached when setField returns normally, which for these values is already a failure,
            // whatever it returned.
            ADD_FAILURE() << "accepted";
        } catch (const FieldError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(sample->i, 5);
    EXPECT_EQ(sample->numbers, std::vector<int>{9});
    EXPECT_EQ(sample->mode, Sample::Mode::Slow);
}

TEST_F(RegistryUi, ButtonPressesOnlyWhenActiveEnabledAndInteractable) {
    // The first row has everything switched on, and each later row turns off one switch alone, so
    // a failing row names the condition that was ignored.
    const struct {
        const char* what;
        bool active, enabled, interactable, groupInteractable, pressed;
    } cases[] = {
        {"all on", true, true, true, true, true},
        {"object inactive", false, true, true, true, false},
        {"component disabled", true, false, true, true, false},
        {"not interactable", true, true, false, true, false},
        {"canvas group not interactable", true, true, true, false, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& panel = world->createObject("Panel");
        // The group sits on the parent and the button on its child, so the last row checks that a
        // group's setting reaches the controls below it.
        auto* group = panel.addComponent<CanvasGroup>();
        SceneObject& o = world->createObject("B");
        o.setParent(&panel);
        auto* button = o.addComponent<Button>();
        int calls = 0;
        // The listener holds a reference to calls, a local of this round. The button is destroyed
        // with its panel before the round ends, so the listener does not outlive the counter.
        button->addListener([&] { ++calls; });
        o.setActive(c.active);
        button->setEnabled(c.enabled);
        button->interactable = c.interactable;
        group->interactable = c.groupInteractable;
        EXPECT_EQ(button->press(), c.pressed);
        EXPECT_EQ(calls, c.pressed ? 1 : 0);
        button->invoke();  // a scripted invoke ignores the switches
        // The scripted call adds one in every row: 1 becomes 2 where the press went through, and 0
        // becomes 1 where it was refused.
        EXPECT_EQ(calls, c.pressed ? 2 : 1);
        world->destroyImmediate(&panel);
    }
}

TEST_F(RegistryUi, BindingsPassEveryArgumentKindToTheOperation) {
    // Plain values are given in argument and references in objectArgument. The last two bindings
    // name the same object, but Rec takes a Recorder pointer, so it receives the Recorder found on
    // Arg instead of the object.
    loadText(R"({"objects": [
        {"name": "R", "components": [{"type": "Receiver"}]},
        {"name": "Arg", "components": [{"type": "Recorder", "fields": {"label": "argrec"}}]},
        {"name": "Btn", "components": [{"type": "Button", "fields": {"onClick": [
            {"target": {"object": "R"}, "component": "Receiver", "operation": "None"},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Text", "argument": "hi"},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Number", "argument": 7},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Fraction", "argument": 0.25},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Flag", "argument": false},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Object", "objectArgument": {"object": "Arg"}},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Rec", "objectArgument": {"object": "Arg"}}
        ]}}]}]})");
    auto* button = world->findByPath("Btn")->getComponent<Button>();
    auto* receiver = world->findByPath("R")->getComponent<Receiver>();
    ASSERT_TRUE(button->press());
    // The bindings run in the order they are listed, so the whole string can be compared.
    EXPECT_EQ(receiver->got, "none s:hi i:7 f:0.25 b:false o:Arg c:argrec ");
}

TEST_F(RegistryUi, BindingWhoseTargetIsGoneLogsAndTheRestStillRun) {
    LogCapture logs;
    loadText(R"({"objects": [
        {"name": "Gone", "components": [{"type": "Receiver"}]},
        {"name": "R", "components": [{"type": "Receiver"}]},
        {"name": "Btn", "components": [{"type": "Button", "fields": {"onClick": [
            {"target": {"object": "Gone"}, "component": "Receiver", "operation": "None"},
            {"target": {"object": "R"}, "component": "Receiver", "operation": "Number", "argument": 1}]}}]}]})");
    // The target has to exist while the scene loads and go away afterwards. This makes the binding
    // hold a reference that has become empty, not a path that never led anywhere.
    world->destroyImmediate(world->findByPath("Gone"));
    // One dead binding does not make the press fail: it still returns true, and the binding after
    // it runs.
    ASSERT_TRUE(world->findByPath("Btn")->getComponent<Button>()->press());
    EXPECT_EQ(world->findByPath("R")->getComponent<Receiver>()->got, "i:1 ");
    EXPECT_TRUE(logs.contains("lost its target"));
}

class Views : public RegistryUi {
protected:
    View& view(bool active) {
        SceneObject& o = world->createObject("Panel");
        // The active state is set before the View is added, so with false the component starts
        // life on an inactive object, as a panel switched off in the scene would.
        o.setActive(active);
        auto* v = o.addComponent<View>();
        v->duration = 0.25f;  // 15 frames of 1/60 s
        return *v;
    }
};

TEST_F(Views, InstantShowAndHideSwitchTheObjectAtOnce) {
    View& v = view(true);
    world->step();
    v.Hide(true);
    EXPECT_FALSE(v.sceneObject().activeSelf());
    EXPECT_FALSE(v.visible());
    v.Show(true);
    EXPECT_TRUE(v.sceneObject().activeSelf());
    EXPECT_TRUE(v.visible());
    EXPECT_FLOAT_EQ(v.shownAmount(), 1.0f);
    EXPECT_FALSE(v.inTransition());
}

TEST_F(Views, AnimatedHideKeepsTheObjectActiveUntilTheTransitionEnds) {
    View& v = view(true);
    world->step();
    v.Hide(false);
    // visible() follows the latest request and turns false at once, while the object stays active
    // so the transition can play.
    EXPECT_FALSE(v.visible());
    EXPECT_TRUE(v.inTransition());
    // 14 frames are about 0.233 s of the 0.25 s, so the panel is still just on its way out. The
    // two frames after that pass the end with one to spare for rounding.
    world->runFrames(14);
    EXPECT_TRUE(v.sceneObject().activeSelf()) << "active while in transition";
    EXPECT_GT(v.shownAmount(), 0.0f);
    world->runFrames(2);
    EXPECT_FALSE(v.sceneObject().activeSelf());
    EXPECT_FALSE(v.inTransition());
}

TEST_F(Views, AnimatedShowOfAPanelThatStartsHiddenPlaysItsTransition) {
    const bool startsActive[] = {true, false};  // hidden by Hide, or inactive in the scene
    for (bool active : startsActive) {
        SCOPED_TRACE(active ? "hidden by Hide" : "inactive from the start");
        View& v = view(active);
        world->step();
        if (active) v.Hide(true);
        // The object is inactive here in both rounds, so Show has to activate it itself and then
        // start from below full amount instead of jumping to the end.
        v.Show(false);
        EXPECT_TRUE(v.sceneObject().activeSelf());
        EXPECT_TRUE(v.visible());
        EXPECT_TRUE(v.inTransition());
        EXPECT_LT(v.shownAmount(), 1.0f);
        world->runFrames(16);
        EXPECT_FALSE(v.inTransition());
        EXPECT_FLOAT_EQ(v.shownAmount(), 1.0f);
        world->destroyImmediate(&v.sceneObject());
    }
}

TEST_F(Views, ShowDuringAHideTurnsBack) {
    View& v = view(true);
    world->step();
    v.Hide(false);
    // Five of 15 frames leave the hide a third of the way through when Show reverses it.
    world->runFrames(5);
    v.Show(false);
    // 20 frames are longer than a whole transition, so the show has ended wherever it began. They
    // also pass the moment the hide would have finished, so a hide still running would have
    // switched the object off by now.
    world->runFrames(20);
    EXPECT_TRUE(v.sceneObject().activeSelf());
    EXPECT_TRUE(v.visible());
    EXPECT_FLOAT_EQ(v.shownAmount(), 1.0f);
}

}  // namespace
}  // namespace zk::test
