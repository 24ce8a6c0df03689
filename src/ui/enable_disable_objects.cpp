/*
 * Sets one entry of targetObject against all the others. Each step moves currentIndex by the
 * shared index rules, writes one state to the whole list through setAll, then gives the chosen
 * entry the opposite state through set. Steps are called from outside or, with autoplay on, repeat
 * under the method name that onFirstFrame picks. The two Except methods write the list directly
 * and leave currentIndex alone.
 */
#include "ui/enable_disable_objects.h"

#include "platform/registry.h"
#include "ui/index_stepping.h"

namespace zk {

void EnableDisableObjects::set(int index, bool shown) {
    // A null entry is skipped, while an index outside the list makes at() throw std::out_of_range;
    // the stepping methods therefore need at least one entry.
    if (SceneObject* o = targetObject.at(static_cast<std::size_t>(index)).get()) o->setActive(shown);
}

void EnableDisableObjects::setAll(bool shown) {
    for (int i = 0; i < static_cast<int>(targetObject.size()); ++i) set(i, shown);
}

void EnableDisableObjects::EnableNextInArray() {
    // With three entries and currentIndex 2, next() computes 3, which is past 2, and wraps to 0.
    currentIndex = sequence::next(currentIndex, static_cast<int>(targetObject.size()));
    // The whole list goes off first; in the reverse order setAll would switch the chosen entry off
    // again.
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableObjects::EnablePreviousInArray() {
    // From index 0 of three entries, previous() computes -1 and wraps to 2.
    currentIndex = sequence::previous(currentIndex, static_cast<int>(targetObject.size()));
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableObjects::DisableNextInArray() {
    currentIndex = sequence::next(currentIndex, static_cast<int>(targetObject.size()));
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableObjects::DisablePreviousInArray() {
    currentIndex = sequence::previous(currentIndex, static_cast<int>(targetObject.size()));
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableObjects::RandomEnable() {
    // The draw ignores the old currentIndex, so the same entry can come up twice in a row.
    currentIndex = sequence::random(static_cast<int>(targetObject.size()));
    setAll(false);
    set(currentIndex, true);
}

void EnableDisableObjects::RandomDisable() {
    currentIndex = sequence::random(static_cast<int>(targetObject.size()));
    setAll(true);
    set(currentIndex, false);
}

void EnableDisableObjects::EnableObjectExcept(SceneObject* obj) {
    // Entries are compared by pointer: each one that refers to obj is hidden, and if none does,
    // the whole list is shown.
    for (int i = 0; i < static_cast<int>(targetObject.size()); ++i) set(i, targetObject[static_cast<std::size_t>(i)].get() != obj);
}

void EnableDisableObjects::DisableObjectExcept(SceneObject* obj) {
    for (int i = 0; i < static_cast<int>(targetObject.size()); ++i) set(i, targetObject[static_cast<std::size_t>(i)].get() == obj);
}

void EnableDisableObjects::DisableAllObjectsInArray() { setAll(false); }
void EnableDisableObjects::EnableAllObjectsInArray() { setAll(true); }

void EnableDisableObjects::onCreate() {
    // When activeOnCreate is true the objects keep the state they already have; nothing is
    // switched on here.
    if (!activeOnCreate) DisableAllObjectsInArray();
}

void EnableDisableObjects::onFirstFrame() {
    if (!autoplay) return;
    // Ordered by the numeric values of PlayAutoSequence, so value 2, EnableRandom, picks
    // RandomEnable.
    static const char* const names[] = {"EnableNextInArray", "EnablePreviousInArray", "RandomEnable",
                                        "DisableNextInArray", "DisablePreviousInArray", "RandomDisable"};
    const int value = static_cast<int>(autoplaySequence);
    // An int-based enum can hold numbers without an enumerator, and those would read past the
    // table.
    if (value < 0 || value > 5) return;
    sequenceName = names[value];
    InvokeRepeating(sequenceName, 1.0, 1.0);
}

void EnableDisableObjects::describe(TypeBuilder<EnableDisableObjects>& t) {
    t.field("activeOnCreate", &EnableDisableObjects::activeOnCreate)
        .field("autoplay", &EnableDisableObjects::autoplay)
        .field("autoplaySequence", &EnableDisableObjects::autoplaySequence)
        .field("targetObject", &EnableDisableObjects::targetObject)
        .field("currentIndex", &EnableDisableObjects::currentIndex)
        .field("sequenceName", &EnableDisableObjects::sequenceName)
        .op("EnableNextInArray", &EnableDisableObjects::EnableNextInArray)
        .op("EnablePreviousInArray", &EnableDisableObjects::EnablePreviousInArray)
        .op("DisableNextInArray", &EnableDisableObjects::DisableNextInArray)
        .op("DisablePreviousInArray", &EnableDisableObjects::DisablePreviousInArray)
        .op("RandomEnable", &EnableDisableObjects::RandomEnable)
        .op("RandomDisable", &EnableDisableObjects::RandomDisable)
        .op("EnableObjectExcept", &EnableDisableObjects::EnableObjectExcept)
        .op("DisableObjectExcept", &EnableDisableObjects::DisableObjectExcept)
        .op("DisableAllObjectsInArray", &EnableDisableObjects::DisableAllObjectsInArray)
        .op("EnableAllObjectsInArray", &EnableDisableObjects::EnableAllObjectsInArray);
}

void EnableDisableObjects::registerTypes(TypeRegistry& r) {
    using P = EnableDisableObjects::PlayAutoSequence;
    r.enumeration<P>("EnableDisableObjects.PlayAutoSequence", {{"EnableNext", P::EnableNext},
                                                 {"EnablePrevious", P::EnablePrevious},
                                                 {"EnableRandom", P::EnableRandom},
                                                 {"DisableNext", P::DisableNext},
                                                 {"DisablePrevious", P::DisablePrevious},
                                                 {"DisableRandom", P::DisableRandom}});
    r.add<EnableDisableObjects>("EnableDisableObjects");
}

}  // namespace zk
