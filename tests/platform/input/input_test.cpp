// Input as a frame sees it with several pointers and the wheel: each pointer's press, hold,
// release, position and movement, the primary pointer's axes, and the wheel's notches, each
// holding for exactly the frame after the events were fed.

#include <gtest/gtest.h>

#include "platform/input.h"

namespace zk {
namespace {

// Input is one object for the whole process, so it is reset on both sides of each test; a pointer
// left down would otherwise still count as held in the next one.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { Input::instance().reset(); }
    void TearDown() override { Input::instance().reset(); }
    Input& in = Input::instance();
};

TEST_F(InputTest, TwoPointersArePressedMovedAndReleasedApart) {
    // Without a number the call is for pointer 0, the primary one.
    in.pointerDown({100, 100});
    in.pointerDown(1, {300, 100});
    in.beginFrame();
    EXPECT_TRUE(in.pointerPressedThisFrame(0));
    EXPECT_TRUE(in.pointerPressedThisFrame(1));
    EXPECT_EQ(in.heldPointerCount(), 2);
    // Landing somewhere new is not movement, so the frame of the press has no delta.
    EXPECT_EQ(in.pointerDelta(1), glm::vec2(0.0f));

    in.pointerMove(1, {360, 80});
    in.beginFrame();
    EXPECT_FALSE(in.pointerPressedThisFrame(1));
    EXPECT_EQ(in.pointerPosition(1), glm::vec2(360, 80));
    // From (300, 100) to (360, 80) is (60, -20); the press position below stays where the pointer
    // first went down.
    EXPECT_EQ(in.pointerDelta(1), glm::vec2(60, -20));
    EXPECT_EQ(in.pointerPressPosition(1), glm::vec2(300, 100));
    // The second pointer moves neither the primary pointer nor its axes.
    EXPECT_EQ(in.pointerPosition(), glm::vec2(100, 100));
    EXPECT_EQ(in.axis("Mouse X"), 0.0f);

    in.pointerUp(1);
    in.beginFrame();
    EXPECT_TRUE(in.pointerReleasedThisFrame(1));
    EXPECT_FALSE(in.pointerHeld(1));
    EXPECT_TRUE(in.pointerHeld());
    EXPECT_EQ(in.heldPointerCount(), 1);
    in.beginFrame();
    EXPECT_FALSE(in.pointerReleasedThisFrame(1));
}

TEST_F(InputTest, ThePrimaryPointersDragIsItsAxesAndItsPixels) {
    in.pointerDown({100, 100});
    in.beginFrame();
    in.pointerDrag({2, -1});  // axis units of 10 pixels
    in.pointerMove({150, 95});
    in.beginFrame();
    // The drag of (2, -1) units takes the pointer from (100, 100) to (120, 90). The move to (150,
    // 95) adds 30 and 5 pixels, or 3 and 0.5 units. In pixels the whole way is (50, -5).
    EXPECT_FLOAT_EQ(in.axis("Mouse X"), 2.0f + 3.0f);
    EXPECT_FLOAT_EQ(in.axis("Mouse Y"), -1.0f + 0.5f);
    EXPECT_EQ(in.pointerDelta(0), glm::vec2(50, -5));
    in.beginFrame();
    EXPECT_EQ(in.pointerDelta(0), glm::vec2(0.0f));
}

// A quick tap can start and end between two frames. Both edges must be reported, though the
// pointer is no longer held.
TEST_F(InputTest, APressAndReleaseInOneFrameBothShow) {
    in.pointerDown(2, {10, 10});
    in.pointerUp(2);
    in.beginFrame();
    EXPECT_TRUE(in.pointerPressedThisFrame(2));
    EXPECT_TRUE(in.pointerReleasedThisFrame(2));
    EXPECT_FALSE(in.pointerHeld(2));
}

TEST_F(InputTest, WheelNotchesAddUpForOneFrame) {
    in.scroll(1.0f);
    in.scroll(2.0f);
    in.beginFrame();
    EXPECT_FLOAT_EQ(in.scrollDelta(), 3.0f);
    in.beginFrame();
    EXPECT_FLOAT_EQ(in.scrollDelta(), 0.0f);
}

TEST_F(InputTest, PointerNumbersOutsideTheRangeAreIgnored) {
    in.pointerDown(-1, {1, 1});
    // Valid numbers run from 0 to kMaxPointers - 1, so this is the first one too high. Queries
    // with a bad number answer false or zero.
    in.pointerDown(Input::kMaxPointers, {1, 1});
    in.beginFrame();
    EXPECT_EQ(in.heldPointerCount(), 0);
    EXPECT_FALSE(in.pointerHeld(Input::kMaxPointers));
    EXPECT_EQ(in.pointerPosition(-1), glm::vec2(0.0f));
}

TEST_F(InputTest, TheUiHitTestIsAskedAtThePointGiven) {
    in.setUiHitTest([](glm::vec2 p) { return p.x < 50; });
    in.pointerDown({200, 0});
    in.beginFrame();
    // With no point given, the test is asked at the pointer's own position, x = 200, which is
    // outside the area below 50.
    EXPECT_FALSE(in.pointerOverUi());
    EXPECT_TRUE(in.pointerOverUi({10, 0}));
    // With the test removed, no point counts as UI.
    in.setUiHitTest(nullptr);
    EXPECT_FALSE(in.pointerOverUi({10, 0}));
    in.setUiTapTest([](glm::vec2 p) { return p.y > 50; });
    // The tap test is separate from the hit test: it answers here although the other has been
    // removed.
    EXPECT_TRUE(in.pointOnUi({10, 60}));
    EXPECT_FALSE(in.pointOnUi({10, 40}));
}

}  // namespace
}  // namespace zk
