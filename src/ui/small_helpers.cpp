/*
 * Describes PropertyHolder's fields and SequenceManager's queue and operations to the type
 * registry.
 */
#include "ui/small_helpers.h"

#include <vector>

#include "platform/registry.h"

namespace zk {

void PropertyHolder::describe(TypeBuilder<PropertyHolder>& t) {
    t.field("state", &PropertyHolder::state)
        .field("valForAB", &PropertyHolder::valForAB)
        .field("valForA", &PropertyHolder::valForA)
        .field("valForC", &PropertyHolder::valForC)
        .field("controllable", &PropertyHolder::controllable);
}

void SequenceManager::describe(TypeBuilder<SequenceManager>& t) {
    // The getter copies the deque into a vector, front first, so editing the result leaves the
    // queue unchanged; the setter is null, and entries are added through InsertToProcessQueue.
    t.property<std::vector<std::string>>(
         "processQueue", [](const SequenceManager& s) { return std::vector<std::string>(s.processQueue.begin(), s.processQueue.end()); },
         nullptr)
        .op("InsertToProcessQueue", &SequenceManager::InsertToProcessQueue)
        .op("PlayQueue", &SequenceManager::PlayQueue);
}

}  // namespace zk
