/*
 * Keeps a coordinator representative's copy of the resource state in step with its coordinator.
 * Naming it triggers a registration, whose answer carries the first state values; later owner
 * events arrive through handle_synch and pass to pStateMutex. Both routes end in updateState,
 * while an ask runs under a hold of the same lock.
 */
#include "CRBase.h"

#include "CoordinationEvents.h"
#include "Coordinator.h"
#include "Events.h"
#include "MessageManager.h"
#include "Output.h"
#include "OwnerWatch.h"

namespace tavrin {

CRBase::CRBase() {
  behavior.operations = {"ask", "lock", "unlock", "update"};
  pStateMutex.setOwner(Coordinator::kName);
}

void CRBase::handle(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kSetResource)) {
    // The local flag isn't touched here; it changes when an update from the coordinator reaches
    // updateState.
    call(Coordinator::kName, Events::update(Events::kResource, CoordinationEvents::value(event)));
  } else if (event.is(Events::kUnlock)) {
    // The coordinator gave up on this representative (see RRBase::handle).
    pStateMutex.unlockFor(CoordinationEvents::token(event));
  }
}

std::string CRBase::handle_synch(std::string sender, std::string message) {
  // As in RRBase: an "ask" carries the whole message it asks about.
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kAsk)) {
    // The hold lasts until the return below has built its answer, so the ask is evaluated wholly
    // under it.
    const StateLock::AskHold hold(pStateMutex);
    CoordinationEvents::Ask asked = CoordinationEvents::ask(std::move(event));
    return ask(std::move(asked.constraintType), std::move(asked.role), std::move(asked.operation),
               std::move(asked.parameters), std::move(asked.senderRole), std::move(asked.receiverRole));
  }
  // The update is handed over as a callback, leaving the lock to decide whether it is applied. An
  // event that gets no answer returns "".
  const std::optional<std::string> answer = pStateMutex.answerOwner(event, sender, [&] {
    CoordinationEvents::Update update = CoordinationEvents::update(event);
    updateState(std::move(update.name), std::move(update.value));
  });
  return answer.value_or("");
}

void CRBase::setName(ActorName value) {
  Actor::setName(value);
  // Holder name and missed-update callback are set before registering, because the coordinator may
  // send its locks and updates as soon as it knows this representative.
  pStateMutex.setHolderName(value.uan);
  pStateMutex.setOnMissed([this](const std::string& token) { OwnerWatch::Instance()->missed(this, token); });
  OwnerWatch::Instance()->watch(this, registerWithCoordinator());
}

std::string CRBase::ownerName() const { return Coordinator::kName; }

CallResult CRBase::registerWithCoordinator() {
  CallResult registration = MessageManager::Instance()->callWithOutcome(
      uan(), Coordinator::kName, Events::registerName(uan()), MessageManager::Reports::Returned);
  const std::string answer = registration.answer.value_or("");
  pStateMutex.applyRegistrationAnswer(registration.answer,
                                      [this](const std::string& stateName, const std::string& stateValue) {
                                        updateState(stateName, stateValue);
                                      });
  // Taken only for the store, after the call has returned, so registeredIncarnation never waits
  // for the coordinator. The answer "7|resource|conflict" stores "7"; no answer stores "".
  std::lock_guard<std::mutex> guard(pCoordinatorMutex);
  coordinatorIncarnation = CoordinationEvents::welcome(answer).incarnation;
  return registration;
}

std::string CRBase::registeredIncarnation() {
  std::lock_guard<std::mutex> guard(pCoordinatorMutex);
  return coordinatorIncarnation;
}

void CRBase::updateState(std::string stateName, std::string value) {
  Output::line("Update state: " + stateName + " Value: " + value);
  // Only the exact value "conflict" sets the flag; any other value of the resource state, ""
  // included, clears it.
  if (stateName == Events::kResource) resourceConflict = value == "conflict";
}

}  // namespace tavrin
