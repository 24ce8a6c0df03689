#pragma once
// Registers the component types of the application shell.

namespace zk {
class TypeRegistry;
void register_app(TypeRegistry& registry);
}  // namespace zk
