#include "CRBase.h"

#include "Coordinator.h"
#include "Events.h"
#include "MessageManager.h"
#include "Output.h"
#include "OwnerWatch.h"

namespace tavrin {

CRBase::CRBase() { behavior.operations = {"ask", "lock", "unlock", "update"}; }

void CRBase::handle(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kSetResource)) {
    call(Coordinator::kName, Events::update(Events::kResource, event.field(1)));
  } else if (event.is(Events::kUnlock)) {
    // The coordinator gave up on this representative (see RRBase::handle).
    pStateMutex.unlockFor(event.field(1));
  }
}

std::string CRBase::handle_synch(std::string /*sender*/, std::string message) {
  // As in RRBase: an "ask" carries the whole message it asks about.
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kAsk)) {
    const StateLock::AskHold hold(pStateMutex);
    return ask(event.take(1), event.take(2), event.take(3), event.take(4), event.take(5), event.take(6));
  }
  const std::optional<std::string> answer =
      pStateMutex.answerOwner(event, [&] { updateState(event.field(1), event.field(2)); });
  return answer.value_or("");
}

void CRBase::setName(ActorName value) {
  Actor::setName(value);
  pStateMutex.setHolderName(value.uan);
  pStateMutex.setOnMissed([this](const std::string& token) { OwnerWatch::Instance()->missed(this, token); });
  OwnerWatch::Instance()->watch(this, registerWithCoordinator());
}

std::string CRBase::ownerName() const { return Coordinator::kName; }

CallResult CRBase::registerWithCoordinator() {
  CallResult registration = MessageManager::Instance()->callWithOutcome(
      uan(), Coordinator::kName, Events::registerName(uan()), MessageManager::Reports::Returned);
  const std::string answer = registration.answer.value_or("");
  pStateMutex.applyRegistrationAnswer(answer,
                                      [this](const std::string& stateName, const std::string& stateValue) {
                                        updateState(stateName, stateValue);
                                      });
  std::lock_guard<std::mutex> guard(pCoordinatorMutex);
  coordinatorIncarnation = Events::read(answer).field(0);
  return registration;
}

std::string CRBase::registeredIncarnation() {
  std::lock_guard<std::mutex> guard(pCoordinatorMutex);
  return coordinatorIncarnation;
}

void CRBase::updateState(std::string stateName, std::string value) {
  Output::line("Update state: " + stateName + " Value: " + value);
  if (stateName == Events::kResource) resourceConflict = value == "conflict";
}

}  // namespace tavrin
