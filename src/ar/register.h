#pragma once

namespace zk {

class TypeRegistry;

// Registers the AR scene's Behaviours.
void register_ar(TypeRegistry& registry);

}  // namespace zk
