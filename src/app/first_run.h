#pragma once
// Shows the first-run help on every start until the user dismisses it for good
// (PrefStore "FirstRun": 0 due, 1 dismissed).

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class FirstRun : public Behaviour {
public:
    Ref<View> firstRunView;

    void EndFirstRun();
    void ResetFirstRun();

    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<FirstRun>& t);
};

}  // namespace zk
