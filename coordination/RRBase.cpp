#include "RRBase.h"

#include "Events.h"

RRBase::RRBase(std::string roleIn) : ownerRole(std::move(roleIn)) {
  behavior.operations.push_back("check");
}

void RRBase::handle(std::string /*sender*/, std::string /*message*/) {}

std::string RRBase::handle_synch(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kCheck)) {
    return check_constraints(event.field(1), event.field(2), event.field(3), event.field(4),
                             event.field(5), event.field(6));
  }
  if (!pStateMutex.applyLockEvent(event.keyword()) && event.is(Events::kUpdate))
    updateState(event.field(1), event.field(2));
  return "";
}

void RRBase::setName(ActorName value) {
  Actor::setName(value);
  call(ownerRole, Events::registerName(value.uan));
}
