#include "RRBase.h"

#include "Events.h"

RRBase::RRBase(std::string roleIn) : ownerRole(std::move(roleIn)) {
  behavior.operations.push_back("check");
}

void RRBase::handle(std::string /*sender*/, std::string message) {
  // An owner that gave up on this representative closes its propagation
  // with a one-way "unlock", which cannot keep it waiting.
  const Events::Event event = Events::read(message);
  if (event.is(Events::kUnlock)) pStateMutex.unlockFor(event.field(1));
}

std::string RRBase::handle_synch(std::string /*sender*/, std::string message) {
  // The event and its fields are moved on, not copied: a check carries the
  // whole message it checks.
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kCheck)) {
    return check_constraints(event.take(1), event.take(2), event.take(3), event.take(4),
                             event.take(5), event.take(6));
  }
  const std::optional<std::string> answer =
      pStateMutex.answerOwner(event, [&] { updateState(event.field(1), event.field(2)); });
  return answer.value_or("");
}

void RRBase::setName(ActorName value) {
  Actor::setName(value);
  pStateMutex.setHolderName(value.uan);
  const std::string answer = call(ownerRole, Events::registerName(value.uan));
  pStateMutex.applyRegistrationAnswer(
      answer, [this](const std::string& stateName, const std::string& stateValue) {
        updateState(stateName, stateValue);
      });
}
