#pragma once
// The lesson Behaviours: anatomy controllers, quiz, traffic light, solar system, model reset.

namespace zk {
class TypeRegistry;
void register_lessons(TypeRegistry& registry);
}  // namespace zk
