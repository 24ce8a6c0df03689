/*
 * Enters the UI helper Behaviours and their enumerations in the type registry, which makes them
 * available by name.
 */
#include "ui/register.h"

#include "platform/registry.h"
#include "ui/enable_disable_objects.h"
#include "ui/enable_disable_on_tap.h"
#include "ui/enable_disable_views.h"
#include "ui/lerp_alpha.h"
#include "ui/small_helpers.h"
#include "ui/toggle_object.h"

namespace zk {

void register_uihelpers(TypeRegistry& r) {
    // These two register themselves because each brings its own enumeration; the types below are
    // added directly, with PropertyHolder's enumeration entered just before it.
    EnableDisableObjects::registerTypes(r);
    EnableDisableViews::registerTypes(r);
    r.add<EnableDisableOnTap>("EnableDisableOnTap");
    r.add<ToggleObject>("ToggleObject");
    r.add<LerpAlpha>("LerpAlpha");
    r.enumeration<PropertyHolder::Status>("PropertyHolder.Status",
                                          {{"A", PropertyHolder::Status::A}, {"B", PropertyHolder::Status::B}, {"C", PropertyHolder::Status::C}});
    r.add<PropertyHolder>("PropertyHolder");
    r.add<SequenceManager>("SequenceManager");
    r.add<TooltipOverlay>("TooltipOverlay");
}

}  // namespace zk
