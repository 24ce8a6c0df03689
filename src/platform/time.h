#pragma once
// Clocks of the frame loop and the time values every Behaviour reads.
// Nothing in the system reads the wall clock directly: the deterministic clock
// gives a fixed frame time (tests, scenarios), the real-time clock measures it.

#include <chrono>
#include <memory>

namespace zk {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the previous frame; called once at the start of every frame.
    virtual double nextFrameDelta() = 0;
    // Seconds since the clock was made (unaffected by the time scale).
    virtual double realtimeSinceStartup() const = 0;
};

class DeterministicClock : public Clock {
public:
    explicit DeterministicClock(double frameTime = 1.0 / 60.0) : frameTime_(frameTime) {}
    double nextFrameDelta() override {
        elapsed_ += frameTime_;
        return frameTime_;
    }
    double realtimeSinceStartup() const override { return elapsed_; }
    double frameTime() const { return frameTime_; }
    void setFrameTime(double s) { frameTime_ = s; }

private:
    double frameTime_;
    double elapsed_ = 0.0;
};

class RealTimeClock : public Clock {
public:
    RealTimeClock() : start_(std::chrono::steady_clock::now()), last_(start_) {}
    double nextFrameDelta() override;
    double realtimeSinceStartup() const override;

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// The time values of the current frame, as the frame loop publishes them.
struct FrameTime {
    long frameCount = 0;            // frames started so far (1 during the first frame)
    double time = 0.0;              // scaled game time at the start of this frame
    double unscaledTime = 0.0;
    double deltaTime = 0.0;         // scaled seconds of this frame
    double unscaledDeltaTime = 0.0;
    double fixedDeltaTime = 0.02;   // the physics step
    double timeScale = 1.0;
    double maximumDeltaTime = 1.0 / 3.0;  // caps the physics catch-up after a long frame
};

}  // namespace zk
