/*
 * Gives one View of targetView the opposite visibility to the rest, using animated Show and Hide
 * calls. A stepping method updates currentIndex, sends the common state to the whole list and then
 * the opposite state to the chosen View, so that View receives two calls in one step. onFirstFrame
 * can turn one of the stepping methods into a repeating call, chosen by autoplaySequence. describe
 * and registerTypes expose the fields, methods and enumeration values by name.
 */
#include "ui/enable_disable_views.h"

#include "platform/registry.h"
#include "ui/index_stepping.h"

namespace zk {

// Views show and hide with their configured animation (instant flag false).
void EnableDisableViews::set(int index, bool shown) {
    View* v = targetView.at(static_cast<std::size_t>(index)).get();
    // Empty references are passed over, so a list may have gaps; a step that lands on a gap leaves
    // no View singled out.
    if (!v) return;
    if (shown) v->Show(false);
    else v->Hide(false);
}

void EnableDisableViews::setAll(bool shown) {
    for (int i = 0; i < static_cast<int>(targetView.size()); ++i) set(i, shown);
}

void EnableDisableViews::EnableNextInArray() {
    // The index moves before any View changes, so the first step from the default 0 in a list of
    // four picks 1.
    currentIndex = sequence::next(currentIndex, static_cast<int>(targetView.size()));
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableViews::EnablePreviousInArray() {
    currentIndex = sequence::previous(currentIndex, static_cast<int>(targetView.size()));
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableViews::DisableNextInArray() {
    currentIndex = sequence::next(currentIndex, static_cast<int>(targetView.size()));
    // Everything is shown before the chosen View is hidden; swapped, the setAll call would show it
    // again.
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableViews::DisablePreviousInArray() {
    // In a list of four, index 0 steps to -1, which becomes 3, while index 3 steps to 2.
    currentIndex = sequence::previous(currentIndex, static_cast<int>(targetView.size()));
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableViews::RandomEnable() {
    // Only the list size goes in, so the result does not depend on the previous selection.
    currentIndex = sequence::random(static_cast<int>(targetView.size()));
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableViews::RandomDisable() {
    currentIndex = sequence::random(static_cast<int>(targetView.size()));
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableViews::EnableObjectExcept(View* obj) {
    for (int i = 0; i < static_cast<int>(targetView.size()); ++i) set(i, targetView[static_cast<std::size_t>(i)].get() != obj);
}

void EnableDisableViews::DisableObjectExcept(View* obj) {
    // Only Views equal to obj are shown; an obj that is not in the list hides all of them, and
    // currentIndex stays as it was.
    for (int i = 0; i < static_cast<int>(targetView.size()); ++i) set(i, targetView[static_cast<std::size_t>(i)].get() == obj);
}

void EnableDisableViews::DisableAllObjectsInArray() { setAll(false); }
void EnableDisableViews::EnableAllObjectsInArray() { setAll(true); }

void EnableDisableViews::onCreate() {
    if (!activeOnCreate) DisableAllObjectsInArray();
}

void EnableDisableViews::onFirstFrame() {
    if (!autoplay) return;
    // The position of each name must equal its PlayAutoSequence value: 3 is DisableNext and
    // selects DisableNextInArray.
    static const char* const names[] = {"EnableNextInArray", "EnablePreviousInArray", "RandomEnable",
                                        "DisableNextInArray", "DisablePreviousInArray", "RandomDisable"};
    const int value = static_cast<int>(autoplaySequence);
    if (value < 0 || value > 5) return;
    sequenceName = names[value];
    InvokeRepeating(sequenceName, 1.0, 1.0);
}

void EnableDisableViews::describe(TypeBuilder<EnableDisableViews>& t) {
    t.field("activeOnCreate", &EnableDisableViews::activeOnCreate)
        .field("autoplay", &EnableDisableViews::autoplay)
        .field("autoplaySequence", &EnableDisableViews::autoplaySequence)
        .field("targetView", &EnableDisableViews::targetView)
        .field("currentIndex", &EnableDisableViews::currentIndex)
        .field("sequenceName", &EnableDisableViews::sequenceName)
        .op("EnableNextInArray", &EnableDisableViews::EnableNextInArray)
        .op("EnablePreviousInArray", &EnableDisableViews::EnablePreviousInArray)
        .op("DisableNextInArray", &EnableDisableViews::DisableNextInArray)
        .op("DisablePreviousInArray", &EnableDisableViews::DisablePreviousInArray)
        .op("RandomEnable", &EnableDisableViews::RandomEnable)
        .op("RandomDisable", &EnableDisableViews::RandomDisable)
        .op("EnableObjectExcept", &EnableDisableViews::EnableObjectExcept)
        .op("DisableObjectExcept", &EnableDisableViews::DisableObjectExcept)
        .op("DisableAllObjectsInArray", &EnableDisableViews::DisableAllObjectsInArray)
        .op("EnableAllObjectsInArray", &EnableDisableViews::EnableAllObjectsInArray);
}

void EnableDisableViews::registerTypes(TypeRegistry& r) {
    using P = EnableDisableViews::PlayAutoSequence;
    // The type name in front keeps this enumeration apart from the one in EnableDisableObjects,
    // whose value names are the same.
    r.enumeration<P>("EnableDisableViews.PlayAutoSequence", {{"EnableNext", P::EnableNext},
                                                 {"EnablePrevious", P::EnablePrevious},
                                                 {"EnableRandom", P::EnableRandom},
                                                 {"DisableNext", P::DisableNext},
                                                 {"DisablePrevious", P::DisablePrevious},
                                                 {"DisableRandom", P::DisableRandom}});
    r.add<EnableDisableViews>("EnableDisableViews");
}

}  // namespace zk
