#pragma once
// Flips one View between shown and hidden on each call, by its own record of the
// View's state rather than by the View's actual visibility.

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class EnableDisableOnTap : public Behaviour {
public:
    Ref<View> viewEnableDisable;
    bool isEnable = false;

    void EnableDisableObject();
    static void describe(TypeBuilder<EnableDisableOnTap>& t);
};

}  // namespace zk
