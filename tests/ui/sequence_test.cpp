/*
 * Tests stepping through a list with wrap-around, random choice, and the components that show and
 * hide scene objects or views by such steps. The first tests call the index functions and the
 * random generator directly; the others use a fixture that registers the types and builds a world
 * on a clock made with 0.1, so that time can be counted in frames. In the fixture, objects() makes
 * a list with its elements and shown() turns their active flags into a string such as "010" to
 * compare.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/random.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "ui/enable_disable_objects.h"
#include "ui/enable_disable_views.h"
#include "ui/index_stepping.h"
#include "ui/register.h"

namespace zk {
namespace {

struct StepCase {
    const char* op;
    int count;
    int current;
    int expected;
};

TEST(IndexStepping, NextAndPreviousWrapAround) {
    const StepCase cases[] = {
        {"next", 3, 0, 1}, {"next", 3, 1, 2}, {"next", 3, 2, 0}, {"next", 1, 0, 0},
        {"previous", 3, 0, 2}, {"previous", 3, 2, 1}, {"previous", 3, 1, 0}, {"previous", 1, 0, 0},
        // An index left out of range by a shorter list still lands inside it.
        {"next", 2, 5, 0}, {"previous", 4, 0, 3},
    };
    for (const auto& c : cases) {
        int got = std::string(c.op) == "next" ? sequence::next(c.current, c.count) : sequence::previous(c.current, c.count);
        EXPECT_EQ(got, c.expected) << c.op << " from " << c.current << " of " << c.count;
    }
}

TEST(IndexStepping, RandomNeverDrawsTheLastElement) {
    struct RandomCase {
        int count;
        std::set<int> drawn;
    };
    // A list of 4 gives 0, 1 and 2 but not 3. A list of 1 has no other element to fall back on, so
    // there the last one is drawn after all.
    const RandomCase cases[] = {{1, {0}}, {2, {0}}, {4, {0, 1, 2}}, {6, {0, 1, 2, 3, 4}}};
    Random::seed(7);
    for (const auto& c : cases) {
        std::set<int> seen;
        // With 400 draws from at most five values, missing one by chance is practically
        // impossible, and the seed makes the outcome repeatable.
        for (int i = 0; i < 400; ++i) seen.insert(sequence::random(c.count));
        EXPECT_EQ(seen, c.drawn) << "list of " << c.count;
    }
}

TEST(IndexStepping, SeededDrawsRepeat) {
    Random::seed(42);
    std::vector<int> first;
    for (int i = 0; i < 20; ++i) first.push_back(Random::Range(0, 100));
    Random::seed(42);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Random::Range(0, 100), first[static_cast<std::size_t>(i)]);
    // An empty range gives its lower bound.
    EXPECT_EQ(Random::Range(3, 3), 3);
}

class SequenceWorld : public ::testing::Test {
protected:
    SequenceWorld() {
        register_ui(registry);
        register_uihelpers(registry);
        world = std::make_unique<World>(registry, std::make_unique<DeterministicClock>(0.1));
        scene = &world->createScene("Test");
    }

    // A list object with `n` element objects under a holder.
    EnableDisableObjects& objects(int n, bool activeOnCreate = true) {
        SceneObject& holder = world->createObject("Holder", scene);
        auto* list = new EnableDisableObjects();
        list->activeOnCreate = activeOnCreate;
        for (int i = 0; i < n; ++i) {
            SceneObject& e = world->createObject("E" + std::to_string(i), scene);
            elements.push_back(&e);
            list->targetObject.emplace_back(&e);
        }
        // The holder takes ownership here, so the raw pointer is only borrowed from now on. The
        // fields are set beforehand because activeOnCreate has already taken effect when this
        // helper returns.
        holder.addComponent(std::unique_ptr<Component>(list));
        registry.describe(*list);
        return *list;
    }

    std::string shown() const {
        std::string s;
        for (auto* e : elements) s += e->activeSelf() ? '1' : '0';
        return s;
    }

    // Members are destroyed in reverse order, so the world goes before the registry it was built
    // from.
    TypeRegistry registry;
    std::unique_ptr<World> world;
    Scene* scene = nullptr;
    std::vector<SceneObject*> elements;
};

TEST_F(SequenceWorld, StepsThroughThreeForwardsAndBackwards) {
    auto& list = objects(3);
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        list.EnableNextInArray();
        seen.push_back(shown());
    }
    // The index starts at 0, so the steps select 1, 2 and, wrapping, 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"010", "001", "100"}));

    list.currentIndex = 0;
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        list.EnablePreviousInArray();
        seen.push_back(shown());
    }
    // Backwards from 0 the first step wraps to 2, then come 1 and 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"001", "010", "100"}));
}

TEST_F(SequenceWorld, DisableNextHidesOnlyTheNextOne) {
    auto& list = objects(3);
    list.DisableNextInArray();
    EXPECT_EQ(shown(), "101");
}

TEST_F(SequenceWorld, ExceptOperationsLeaveTheIndexAndTreatOutsidersAsOthers) {
    auto& list = objects(3);
    list.EnableNextInArray();  // index 1
    SceneObject& outsider = world->createObject("Outsider", scene);
    list.DisableAllObjectsInArray();
    // The outsider matches no element, so none is excepted and the whole list is switched.
    list.EnableObjectExcept(&outsider);
    EXPECT_EQ(shown(), "111");
    list.DisableObjectExcept(&outsider);
    EXPECT_EQ(shown(), "000");
    list.EnableObjectExcept(elements[2]);
    EXPECT_EQ(shown(), "110");
    list.DisableObjectExcept(elements[0]);
    EXPECT_EQ(shown(), "100");
    EXPECT_EQ(list.currentIndex, 1);
    list.EnableNextInArray();
    // The index stayed at 1 through the calls above, so the next element is number 2.
    EXPECT_EQ(shown(), "001");
}

TEST_F(SequenceWorld, SingleElementListSelectsItEveryTime) {
    auto& list = objects(1);
    list.RandomDisable();
    EXPECT_EQ(shown(), "0");
    list.RandomEnable();
    EXPECT_EQ(shown(), "1");
    list.EnablePreviousInArray();
    EXPECT_EQ(list.currentIndex, 0);
}

TEST_F(SequenceWorld, InactiveOnCreateHidesEverythingBeforeTheFirstFrame) {
    objects(3, false);
    EXPECT_EQ(shown(), "000");
}

TEST_F(SequenceWorld, AutoplayRepeatsTheChosenOperationEverySecond) {
    auto& list = objects(4);
    list.autoplay = true;
    list.autoplaySequence = EnableDisableObjects::PlayAutoSequence::DisableRandom;
    Random::seed(3);
    world->step();  // first frame at t = 0.1
    EXPECT_EQ(list.sequenceName, "RandomDisable");
    EXPECT_EQ(shown(), "1111");
    world->runFrames(9);  // t = 1.0: the first call is due 1 s after the first frame
    EXPECT_EQ(shown(), "1111");
    // The first frame was at 0.1, so the call is due at 1.1; these two frames reach 1.2 and pass
    // it.
    world->runFrames(2);
    std::string after = shown();
    EXPECT_EQ(std::count(after.begin(), after.end(), '0'), 1) << after;
    EXPECT_EQ(after[3], '1');  // the last element is never drawn
    int calls = 0;
    for (int i = 0; i < 30; ++i) {
        std::string before = shown();
        // Showing everything again before each frame makes a call visible even when it draws the
        // same element as the last one.
        list.EnableAllObjectsInArray();
        world->step();
        if (shown() != "1111") ++calls;
    }
    // The 30 frames run from 1.3 to 4.2 and so take in the calls due at 2.1, 3.1 and 4.1.
    EXPECT_EQ(calls, 3);  // once a second
    EXPECT_TRUE(list.IsInvoking("RandomDisable"));
}

TEST_F(SequenceWorld, ViewsShowAndHideAnimated) {
    SceneObject& holder = world->createObject("Holder", scene);
    auto* list = new EnableDisableViews();
    list->activeOnCreate = true;
    std::vector<View*> views;
    for (int i = 0; i < 2; ++i) {
        SceneObject& e = world->createObject("V" + std::to_string(i), scene);
        views.push_back(e.addComponent<View>());
        list->targetView.emplace_back(views.back());
    }
    holder.addComponent(std::unique_ptr<Component>(list));
    registry.describe(*list);
    world->step();
    list->EnableNextInArray();
    // visible() already reports the new state while the transition is still running.
    EXPECT_FALSE(views[0]->visible());
    EXPECT_TRUE(views[0]->inTransition());  // animated, not instant
    EXPECT_TRUE(views[1]->visible());
}

}  // namespace
}  // namespace zk
