/*
 * Sets up the tracking service and reacts to its events. Initialisation starts on the first frame,
 * after the onCreate step in which the rendering condition and the initialised callback are
 * registered. Once the service reports that it is ready, the positional device tracker is started,
 * and once the tracker has started, continuous focus is set and taps may change the focus mode.
 */
#include "ar/tracker_setup.h"

#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

namespace {
// Dereferences the service unchecked, so Tracking has to be registered before any of these
// Behaviours runs.
Tracking& tracking() { return *Services::get<Tracking>(); }
}  // namespace

void TrackerInitializer::onCreate() {
    tracking().SetLegacyRenderingCondition([] { return true; });
}

void TrackerInitializer::onFirstFrame() { tracking().Init(); }

void TrackerInitializer::describe(TypeBuilder<TrackerInitializer>&) {}

void SetExtendedTracking::onCreate() {
    callback_ = tracking().RegisterInitializedCallback([this] { OnTrackerInitialized(); }, this);
}

void SetExtendedTracking::onDestroy() {
    // Asks Services directly because the service may already be gone at teardown, which tracking()
    // could not cope with. A callback_ of 0 means nothing is registered.
    if (auto* t = Services::get<Tracking>(); t && callback_) t->UnregisterCallback(callback_);
    callback_ = 0;
}

void SetExtendedTracking::OnTrackerInitialized() {
    // An existing tracker is started at once. Otherwise it is created, and the routine looks for
    // it frame by frame and starts it as soon as it is there.
    if (auto* pdt = tracking().GetPositionalDeviceTracker()) {
        pdt->Start();
        return;
    }
    tracking().InitPositionalDeviceTracker();
    StartRoutine(WaitForTracker());
}

Routine SetExtendedTracking::WaitForTracker() {
    while (!tracking().GetPositionalDeviceTracker()) co_await NextFrame{};
    tracking().GetPositionalDeviceTracker()->Start();
    log("<color=yellow>Positional device tracker start</color>");
}

void SetExtendedTracking::describe(TypeBuilder<SetExtendedTracking>& t) {
    t.op("OnTrackerInitialized", &SetExtendedTracking::OnTrackerInitialized);
}

void SetSimultaneousTarget::onFirstFrame() {
    tracking().SetHint(HINT_MAX_SIMULTANEOUS_IMAGE_TARGETS, hintNo);
    tracking().SetHint(HINT_MAX_SIMULTANEOUS_OBJECT_TARGETS, hintNo);
}

void SetSimultaneousTarget::describe(TypeBuilder<SetSimultaneousTarget>& t) { t.field("hintNo", &SetSimultaneousTarget::hintNo); }

void Autofocus::onFirstFrame() {
    tracking().RegisterTrackerStartedCallback([this] { OnTrackerStarted(); }, this);
    tracking().RegisterOnPauseCallback([this](bool paused) { OnPaused(paused); }, this);
}

void Autofocus::OnTrackerStarted() {
    tracking().SetFocusMode(FocusMode::FOCUS_MODE_CONTINUOUSAUTO);
    enableToggle = true;
}

void Autofocus::OnPaused(bool paused) {
    // Continuous focus is set again on resuming; the start of a pause changes nothing.
    if (!paused) tracking().SetFocusMode(FocusMode::FOCUS_MODE_CONTINUOUSAUTO);
}

void Autofocus::onFrame() {
    const Input& in = Input::instance();
    // Taps count only after OnTrackerStarted has set enableToggle, and not when they land on the
    // UI.
    if (!in.pointerPressedThisFrame() || !enableToggle || in.pointerOverUi()) return;
    if (toggle) {
        log("Macro");
        tracking().SetFocusMode(FocusMode::FOCUS_MODE_MACRO);
    } else {
        log("Auto");
        tracking().SetFocusMode(FocusMode::FOCUS_MODE_CONTINUOUSAUTO);
    }
    // Flipped after each accepted tap, so that taps alternate between macro and continuous focus.
    toggle = !toggle;
}

void Autofocus::describe(TypeBuilder<Autofocus>& t) {
    // The focusMode property is asked of the service on each read, so no copy of it is kept here.
    t.field("enableToggle", &Autofocus::enableToggle)
        .field("toggle", &Autofocus::toggle)
        .property<std::string>(
            "focusMode", [](const Autofocus&) { return std::string(focusModeName(tracking().focusMode())); }, nullptr)
        .op("OnTrackerStarted", &Autofocus::OnTrackerStarted)
        .op("OnPaused", &Autofocus::OnPaused);
}

}  // namespace zk
