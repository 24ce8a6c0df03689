/*
 * Pairs a list of Views with a current index; a step rewrites the visibility of the whole list, so
 * a change made elsewhere to a listed View does not outlast it.
 */
#pragma once
// Steps through a list of Views like EnableDisableObjects, with the Views' animated
// show and hide in place of the active flag.

#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

template <class T>
class TypeBuilder;
class TypeRegistry;

class EnableDisableViews : public Behaviour {
public:
    // The numbers index the method name table in onFirstFrame, so the two must stay in step.
    enum class PlayAutoSequence : int { EnableNext = 0, EnablePrevious = 1, EnableRandom = 2, DisableNext = 3, DisablePrevious = 4, DisableRandom = 5 };

    // False hides the whole list in onCreate; true leaves it untouched.
    bool activeOnCreate = false;
    bool autoplay = false;
    PlayAutoSequence autoplaySequence = PlayAutoSequence::EnableNext;
    std::vector<Ref<View>> targetView;
    int currentIndex = 0;
    // Filled by onFirstFrame with the repeated method's name when autoplay starts.
    std::string sequenceName;

    void EnableNextInArray();
    void EnablePreviousInArray();
    void DisableNextInArray();
    void DisablePreviousInArray();
    void RandomEnable();
    void RandomDisable();
    void EnableObjectExcept(View* obj);
    void DisableObjectExcept(View* obj);
    void DisableAllObjectsInArray();
    void EnableAllObjectsInArray();

    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<EnableDisableViews>& t);
    static void registerTypes(TypeRegistry& r);

private:
    void setAll(bool shown);
    void set(int index, bool shown);
};

}  // namespace zk
