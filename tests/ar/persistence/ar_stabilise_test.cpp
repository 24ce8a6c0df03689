/*
 * Checks the smoothing of an AR object's pose at two levels. The arithmetic tests call static
 * functions of ARStabilise and a bare SampleWindow and compare the results with values worked out
 * by hand. The fixture tests run the component in an application, frame by frame: a raw pose is
 * written to the transform, the tracker raises an update, and a world step ends the frame. After
 * that step the transform holds the smoothed pose instead of the raw one, so each new sample has
 * to write its raw pose first.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ar/ar_stabilise.h"
#include "cli/application.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tracking.h"
#include "platform/world.h"
#include "test_support.h"

namespace zk {
namespace {

// glm::quat takes (w, x, y, z); these read as (x, y, z, w) like the rest of the system.
glm::quat xyzw(float x, float y, float z, float w) { return glm::quat(w, x, y, z); }

// Compares component by component, so q and -q count as different although they describe the same
// rotation. That is wanted for the sums, where the sign is part of the result; where it is not,
// compare the absolute dot product instead.
void expectQuat(const glm::quat& actual, const glm::quat& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}
void expectVec(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The window is reset to exactly the number of samples given, so no push is refused for lack of
// room. An empty list pushes nothing.
SampleWindow<glm::quat> windowOf(std::initializer_list<glm::quat> qs) {
    SampleWindow<glm::quat> w;
    w.reset(qs.size());
    for (auto& q : qs) w.push(q);
    return w;
}

// A sample whose dot product with the oldest one is negative enters the sum negated. In the last
// case the oldest has w = -1, so (0, 0, 0, 1) has dot -1 and counts as w = -1, while (0.6, 0, 0,
// -0.8) has dot 0.8 and stays as it is: w = -1 - 1 - 0.8 = -2.8.
TEST(ARStabiliseArithmetic, AlignedSumAgainstHandComputedValues) {
    const float s = std::sqrt(0.5f);
    const float x96 = std::sqrt(1.0f - 0.04f);  // x of a unit quaternion whose w is -0.2
    struct Case {
        const char* what;
        SampleWindow<glm::quat> window;
        glm::quat sum;
    } cases[] = {
        {"empty window", windowOf({}), xyzw(0, 0, 0, 0)},
        {"one sample enters as it is", windowOf({xyzw(0, s, 0, s)}), xyzw(0, s, 0, s)},
        {"q and -q add up instead of cancelling", windowOf({xyzw(0, s, 0, s), xyzw(0, -s, 0, -s)}), xyzw(0, 2 * s, 0, 2 * s)},
        // dot with the identity is -0.2: the sample enters negated.
        {"dot -0.2 negates", windowOf({xyzw(0, 0, 0, 1), xyzw(x96, 0, 0, -0.2f)}), xyzw(-x96, 0, 0, 1.2f)},
        // dot exactly 0 keeps the sample.
        {"dot 0 keeps", windowOf({xyzw(0, 0, 0, 1), xyzw(1, 0, 0, 0)}), xyzw(1, 0, 0, 1)},
        // The oldest sample is the reference even when it has a negative w.
        {"reference is the oldest", windowOf({xyzw(0, 0, 0, -1), xyzw(0, 0, 0, 1), xyzw(0.6f, 0, 0, -0.8f)}),
         xyzw(0.6f, 0, 0, -2.8f)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectQuat(ARStabilise::alignedSum(c.window), c.sum);
    }
}

TEST(ARStabiliseArithmetic, WrittenRotationIsTheNormalisedSumAndZeroMeansNoRotation) {
    // An empty window sums to all zeros, which has no length to divide by; normalising it plainly
    // would give NaN, so the identity must come back.
    expectQuat(ARStabilise::normalisedOrIdentity(xyzw(0, 0, 0, 0)), xyzw(0, 0, 0, 1));
    // (-0.979796, 0, 0, 1.2) has length sqrt(0.96 + 1.44) = sqrt(2.4).
    const float len = std::sqrt(2.4f);
    // The input is the sum of the "dot -0.2" case above, so both tests together follow one window
    // from samples to written rotation. With len about 1.549 the result is x = -0.632 and w =
    // 0.775.
    expectQuat(ARStabilise::normalisedOrIdentity(xyzw(-std::sqrt(0.96f), 0, 0, 1.2f)),
               xyzw(-std::sqrt(0.96f) / len, 0, 0, 1.2f / len));
}

TEST(SampleWindowTest, DropsTheOldestAndKeepsOrder) {
    SampleWindow<int> w;
    w.reset(3);
    for (int i = 1; i <= 3; ++i) w.push(i);
    w.push(99);  // full: refused
    EXPECT_EQ(w.toVector(), (std::vector<int>{1, 2, 3}));
    // Dropping 1 and adding 4 leaves 2, 3, 4; dropping 2 and adding 5 leaves 3, 4, 5. The refused
    // 99 must not turn up in between.
    w.popOldest();
    w.push(4);
    w.popOldest();
    w.push(5);
    EXPECT_EQ(w.toVector(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(w.oldest(), 3);
}

// A stabilised object in a fresh application whose tracker reports the updates.
class ARStabiliseTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        config.folders = Folders::underRoot(dir.path(), defaultDataDir());
        config.dataDir = defaultDataDir();
        app = std::make_unique<Application>(config);
        // Registered only when the application has not provided a tracker already, so an existing
        // one is not replaced.
        if (!Services::get<Tracking>()) Services::set<Tracking>(std::make_shared<Tracking>(app->world()));
        scene = &app->world().createScene("Test");
        object = &app->world().createObject("ARCamera", scene);
    }
    // Ends the world that holds scene and object while the temporary folder is still there; both
    // pointers dangle from here on.
    void TearDown() override { app.reset(); }

    // smoothingFrames must be set before the step, because the windows have taken their capacity
    // from it once that first step is over. The step itself adds no sample, as no update was
    // raised.
    ARStabilise* addStabiliser(int frames = 10) {
        auto* s = object->addComponent<ARStabilise>();
        s->smoothingFrames = frames;
        app->world().step();
        return s;
    }
    Tracking& tracking() { return *Services::get<Tracking>(); }
    // The tracker writes a pose, reports an update, and the frame ends.
    void sample(const glm::vec3& position, const glm::quat& rotation) {
        object->transform().setPosition(position);
        object->transform().setRotation(rotation);
        tracking().raiseTrackablesUpdated();
        app->world().step();
    }

    test::TempDir dir;
    std::unique_ptr<Application> app;
    Scene* scene = nullptr;
    SceneObject* object = nullptr;
};

TEST_F(ARStabiliseTest, BeforeAnySampleTheObjectKeepsItsPose) {
    object->transform().setPosition({1, 2, 3});
    object->transform().setRotation(xyzw(0, 1, 0, 0));
    auto* s = addStabiliser();
    app->world().step();
    EXPECT_EQ(s->rotations.capacity(), 10u);
    EXPECT_EQ(s->positions.size(), 0u);
    expectVec(object->transform().position(), {1, 2, 3});
    expectQuat(object->transform().rotation(), xyzw(0, 1, 0, 0));
}

TEST_F(ARStabiliseTest, APanelOutOfViewIsNotSampledAndStartsAfreshWhenFoundAgain) {
    // With a Trackable on the same object, updates count only while that trackable has a pose. The
    // tests without one get a sample from each update.
    auto* trackable = object->addComponent<Trackable>();
    trackable->trackableName = "Card";
    auto* s = addStabiliser();
    for (int i = 0; i < 3; ++i) sample({0, 0, 0}, xyzw(0, 0, 0, 1));  // updates before the panel is seen
    EXPECT_EQ(s->positions.size(), 0u);
    tracking().reportTrackable("Card", TrackingStatus::TRACKED, TrackingStatusDetail::NONE, TrackablePose{{1, 0, 2}, xyzw(0, 0, 0, 1)});
    tracking().raiseTrackablesUpdated();
    app->world().step();
    expectVec(object->transform().position(), {1, 0, 2});  // not a tenth of the way from the origin
    tracking().reportTrackable("Card", TrackingStatus::NO_POSE, TrackingStatusDetail::NONE);
    tracking().raiseTrackablesUpdated();
    // Checked before the next step, since the update that reports the loss empties the window by
    // itself. Had the old sample stayed, the next find would show the mean of (1, 0, 2) and (-1,
    // 0, 3), which is (0, 0, 2.5).
    EXPECT_EQ(s->positions.size(), 0u);
    tracking().reportTrackable("Card", TrackingStatus::TRACKED, TrackingStatusDetail::NONE, TrackablePose{{-1, 0, 3}, xyzw(0, 0, 0, 1)});
    tracking().raiseTrackablesUpdated();
    app->world().step();
    expectVec(object->transform().position(), {-1, 0, 3});  // the old place does not drag it
}

TEST_F(ARStabiliseTest, AStillObjectKeepsItsPose) {
    addStabiliser();
    const glm::quat q = glm::normalize(xyzw(0.1f, 0.7f, -0.2f, 0.6f));
    // 25 samples overrun the window of 10, so the pose has to hold both while the window fills and
    // while old samples drop out.
    for (int i = 0; i < 25; ++i) {
        sample({0.5f, -1.0f, 2.0f}, q);
        expectVec(object->transform().position(), {0.5f, -1.0f, 2.0f});
        expectQuat(object->transform().rotation(), q);
    }
}

TEST_F(ARStabiliseTest, SamplesOfQAndMinusQKeepTheRotation) {
    auto* s = addStabiliser();
    const float h = std::sqrt(0.5f);
    const glm::quat q = xyzw(h, 0, 0, h);  // 90 degrees about X
    sample({0, 0, 0}, q);
    sample({0, 0, 0}, -q);
    // smoothedRotation keeps the sum before normalising, hence 2h and not h. The second sample has
    // dot -1 with the first and is negated back to q.
    expectQuat(s->smoothedRotation, xyzw(2 * h, 0, 0, 2 * h));
    const glm::quat written = object->transform().rotation();
    EXPECT_NEAR(std::abs(glm::dot(written, q)), 1.0f, 1e-5f);
}

TEST_F(ARStabiliseTest, PositionIsTheMeanAndTheWindowForgetsTheOldestSample) {
    auto* s = addStabiliser();
    const glm::quat none = xyzw(0, 0, 0, 1);
    sample({0, 0, 0}, none);
    sample({2, 0, 0}, none);
    expectVec(s->smoothedPosition, {1, 0, 0});
    expectVec(object->transform().position(), {1, 0, 0});

    // Samples x = 2..10 follow; with the first two that makes 11: x = 0 drops out,
    // leaving 2..10 and the 2 before them: (2 + 2 + 3 + ... + 10) / 10 = 5.6.
    for (int x = 2; x <= 10; ++x) sample({static_cast<float>(x), 0, 0}, none);
    EXPECT_EQ(s->positions.size(), 10u);
    EXPECT_EQ(s->rotations.size(), 10u);
    expectVec(s->smoothedPosition, {5.6f, 0, 0});
}

TEST_F(ARStabiliseTest, DestructionUnregistersBothCallbacks) {
    // Counted before the component exists, so callbacks registered by others do not disturb the
    // comparison.
    const auto before = tracking().callbackCount();
    auto* s = addStabiliser();
    EXPECT_EQ(tracking().callbackCount(), before + 2);
    app->world().destroyImmediate(static_cast<Component*>(s));
    EXPECT_EQ(tracking().callbackCount(), before);
    tracking().raiseTrackablesUpdated();  // nothing left to call
}

TEST_F(ARStabiliseTest, AWindowBelowOneSampleIsRefusedByScenesAndTakenAsOneInCode) {
    auto* s = object->addComponent<ARStabilise>();
    s->smoothingFrames = 0;
    EXPECT_NE(s->validateLoaded().find("smoothingFrames"), std::string::npos);
    app->world().step();
    EXPECT_EQ(s->rotations.capacity(), 1u);
    sample({1, 0, 0}, xyzw(0, 0, 0, 1));
    sample({3, 0, 0}, xyzw(0, 0, 0, 1));
    // A window of one holds just the latest sample, so the result is 3; with room for two it would
    // be the mean, 2.
    expectVec(s->smoothedPosition, {3, 0, 0});
}

}  // namespace
}  // namespace zk
