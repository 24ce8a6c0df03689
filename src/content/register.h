#pragma once

namespace zk {

class TypeRegistry;

// Registers the content delivery Behaviours and records.
void register_content(TypeRegistry& registry);

}  // namespace zk
