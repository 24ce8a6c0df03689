/*
 * Toggles a View with animated show and hide calls, using isEnable as the remembered state.
 */
#include "ui/enable_disable_on_tap.h"

#include "platform/registry.h"

namespace zk {

void EnableDisableOnTap::EnableDisableObject() {
    // With isEnable at its default false, the first call shows the View and the second hides it.
    if (isEnable) {
        isEnable = false;
        viewEnableDisable->Hide(false);
    } else {
        isEnable = true;
        viewEnableDisable->Show(false);
    }
}

void EnableDisableOnTap::describe(TypeBuilder<EnableDisableOnTap>& t) {
    t.field("viewEnableDisable", &EnableDisableOnTap::viewEnableDisable)
        .field("isEnable", &EnableDisableOnTap::isEnable)
        .op("EnableDisableObject", &EnableDisableOnTap::EnableDisableObject);
}

}  // namespace zk
