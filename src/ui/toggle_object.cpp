/*
 * Registers the toggle's target field and its operation by name.
 */
#include "ui/toggle_object.h"

#include "platform/registry.h"

namespace zk {

void ToggleObject::describe(TypeBuilder<ToggleObject>& t) { t.field("go", &ToggleObject::go).op("Toggle", &ToggleObject::Toggle); }

}  // namespace zk
