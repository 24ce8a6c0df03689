#include "app/register.h"

#include "app/defines.h"
#include "platform/registry.h"

namespace zk {

void register_app(TypeRegistry& r) {
    r.add<Defines>("Defines");
}

}  // namespace zk
