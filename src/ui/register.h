#pragma once
// The UI helper Behaviours: sequenced show and hide, fading and small scene helpers.

namespace zk {
class TypeRegistry;
void register_uihelpers(TypeRegistry& registry);
}  // namespace zk
