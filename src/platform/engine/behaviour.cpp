/*
 * Forwards the routine and timed-call requests of a Behaviour to its World, which does the
 * bookkeeping, with the Behaviour itself passed along as the owner.
 */
#include "platform/behaviour.h"

#include "platform/world.h"

namespace zk {

Behaviour::~Behaviour() = default;

RoutineHandle Behaviour::StartRoutine(Routine routine) { return world().startRoutine(*this, std::move(routine)); }
void Behaviour::StopAllRoutines() { world().stopRoutines(*this); }
void Behaviour::StopRoutine(const RoutineHandle& handle) { world().stopRoutine(*this, handle); }
std::size_t Behaviour::runningRoutines() const { return world().routineCount(*this); }

void Behaviour::InvokeRepeating(const std::string& operation, double delay, double rate) {
    world().addInvoke(*this, operation, delay, rate);
}
// The null pointer stands for no particular operation; the overload below passes the address of a
// name to limit the cancel to it.
void Behaviour::CancelInvoke() { world().cancelInvokes(*this, nullptr); }
void Behaviour::CancelInvoke(const std::string& operation) { world().cancelInvokes(*this, &operation); }
bool Behaviour::IsInvoking(const std::string& operation) const { return world().isInvoking(*this, operation); }

// Deactivating the object ends its Behaviours' Routines; disabling the Behaviour alone does not.
void Behaviour::onDeactivatedObject() { StopAllRoutines(); }

}  // namespace zk
