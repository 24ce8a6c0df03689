#include "ar/register.h"

#include "ar/ar_scene_manager.h"
#include "platform/registry.h"

namespace zk {

void register_ar(TypeRegistry& r) {
    r.add<ARSceneManager>("ARSceneManager");
}

}  // namespace zk
