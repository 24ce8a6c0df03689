#pragma once
// The Behaviours that configure the tracker around its start: initialisation and the
// camera image's drawing path, extended (positional device) tracking, the number of
// panels tracked at once, and the camera's focus with a tap to switch macro and auto.

#include "platform/behaviour.h"
#include "platform/tracking.h"

namespace zk {

class TrackerInitializer : public Behaviour {
public:
    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<TrackerInitializer>& t);
};

class SetExtendedTracking : public Behaviour {
public:
    void OnTrackerInitialized();
    Routine WaitForTracker();

    void onCreate() override;
    void onDestroy() override;
    static void describe(TypeBuilder<SetExtendedTracking>& t);

private:
    Tracking::CallbackId callback_ = 0;
};

class SetSimultaneousTarget : public Behaviour {
public:
    int hintNo = 0;
    void onFirstFrame() override;
    static void describe(TypeBuilder<SetSimultaneousTarget>& t);
};

class Autofocus : public Behaviour {
public:
    bool enableToggle = false;
    bool toggle = true;

    void OnTrackerStarted();
    void OnPaused(bool paused);

    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<Autofocus>& t);
};

}  // namespace zk
