#pragma once
// Small scene helpers: PropertyHolder carries scene-configured values that nothing reads,
// SequenceManager collects strings in a queue, TooltipOverlay marks tooltip objects.

#include <deque>
#include <string>

#include "platform/behaviour.h"

namespace zk {

class PropertyHolder : public Behaviour {
public:
    enum class Status : int { A = 0, B = 1, C = 2 };
    Status state = Status::A;
    int valForAB = 0;
    int valForA = 0;
    int valForC = 0;
    bool controllable = false;
    static void describe(TypeBuilder<PropertyHolder>& t);
};

class SequenceManager : public Behaviour {
public:
    std::deque<std::string> processQueue;

    void InsertToProcessQueue(std::string data) { processQueue.push_back(std::move(data)); }
    // The queue is collected for a player that the lessons do not have yet.
    void PlayQueue() {}
    static void describe(TypeBuilder<SequenceManager>& t);
};

class TooltipOverlay : public Behaviour {};

}  // namespace zk
