#include "app/register.h"

#include "app/defines.h"
#include "app/internet_checker.h"
#include "platform/registry.h"

namespace zk {

void register_app(TypeRegistry& r) {
    r.add<Defines>("Defines");
    r.add<InternetChecker>("InternetChecker");
}

}  // namespace zk
