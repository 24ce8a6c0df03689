#pragma once

namespace zk {
class TypeRegistry;
// The screenshot and gallery Behaviours.
void register_media(TypeRegistry& registry);
}  // namespace zk
