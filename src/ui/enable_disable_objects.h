#pragma once
// Steps through a list of SceneObjects, showing one and hiding the rest (or the reverse),
// forwards, backwards or at random, optionally by itself once a second.

#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace zk {

template <class T>
class TypeBuilder;
class TypeRegistry;

class EnableDisableObjects : public Behaviour {
public:
    enum class PlayAutoSequence : int { EnableNext = 0, EnablePrevious = 1, EnableRandom = 2, DisableNext = 3, DisablePrevious = 4, DisableRandom = 5 };

    bool activeOnCreate = false;
    bool autoplay = false;
    PlayAutoSequence autoplaySequence = PlayAutoSequence::EnableNext;
    std::vector<Ref<SceneObject>> targetObject;
    int currentIndex = 0;
    std::string sequenceName;

    void EnableNextInArray();
    void EnablePreviousInArray();
    void DisableNextInArray();
    void DisablePreviousInArray();
    void RandomEnable();
    void RandomDisable();
    void EnableObjectExcept(SceneObject* obj);
    void DisableObjectExcept(SceneObject* obj);
    void DisableAllObjectsInArray();
    void EnableAllObjectsInArray();

    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<EnableDisableObjects>& t);
    static void registerTypes(TypeRegistry& r);

private:
    void setAll(bool shown);
    void set(int index, bool shown);
};

}  // namespace zk
