#pragma once
// Behaviour: a component of the system. Adds Routines and repeating calls by
// name to the lifecycle hooks of Component.

#include <string>

#include "platform/routine.h"
#include "platform/scene.h"

namespace zk {

class Behaviour : public Component {
public:
    ~Behaviour() override;

    // Runs the Routine's first step at once, inside this call, up to its first wait.
    RoutineHandle StartRoutine(Routine routine);
    // Ends every Routine started on this Behaviour (a running one ends at its next wait).
    void StopAllRoutines();
    void StopRoutine(const RoutineHandle& handle);
    std::size_t runningRoutines() const;

    // Calls the registered operation `operation` of this Behaviour after `delay`
    // seconds and then every `rate` seconds (rate 0: once), until it is destroyed.
    void InvokeRepeating(const std::string& operation, double delay, double rate);
    void Invoke(const std::string& operation, double delay) { InvokeRepeating(operation, delay, 0.0); }
    void CancelInvoke();
    void CancelInvoke(const std::string& operation);
    bool IsInvoking(const std::string& operation) const;

    void onDeactivatedObject() override;
};

}  // namespace zk
