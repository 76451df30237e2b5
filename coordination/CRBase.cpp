/*
 * Connects a coordinator representative with the coordinator. A one-way set-resource event goes up
 * as an update, and state comes down through synchronous lock, update and unlock events, which
 * updateState turns into resourceConflict.
 */
#include "CRBase.h"

#include "Coordinator.h"
#include "Events.h"
#include "Output.h"

CRBase::CRBase() { behavior.operations = {"ask", "lock", "unlock", "update"}; }

void CRBase::handle(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kSetResource))
    call(Coordinator::kName, Events::update(Events::kResource, event.field(1)));
}

std::string CRBase::handle_synch(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kAsk)) {
    // The guard spans the whole ask, so its answer rests on one state.
    StateLockGuard guard(pStateMutex);
    return ask(event.field(1), event.field(2), event.field(3), event.field(4), event.field(5),
               event.field(6));
  }
  if (!pStateMutex.applyLockEvent(event.keyword()) && event.is(Events::kUpdate))
    updateState(event.field(1), event.field(2));
  return "";
}

// The name is set before the registration that announces it.
void CRBase::setName(ActorName value) {
  Actor::setName(value);
  call(Coordinator::kName, Events::registerName(value.uan));
}

void CRBase::updateState(std::string stateName, std::string value) {
  Output::line("Update state: " + stateName + " Value: " + value);
  // Any value other than "conflict" clears the flag.
  if (stateName == Events::kResource) resourceConflict = value == "conflict";
}
