#pragma once
// The component types and records of the voice messages.

namespace zk {

class TypeRegistry;

void register_voice(TypeRegistry& registry);

}  // namespace zk
