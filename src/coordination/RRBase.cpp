#include "RRBase.h"

#include "DirectReferences.h"
#include "Events.h"
#include "MessageManager.h"
#include "OwnerWatch.h"
#include "PlatformSettings.h"
#include "StateLock.h"
#include "UANManager.h"

namespace tavrin {

RRBase::RRBase(std::string roleIn)
    : ownerRole(std::move(roleIn)), pStateMutex(std::make_unique<StateLock>()) {
  behavior.operations.push_back("check");
}

RRBase::~RRBase() = default;

bool RRBase::isLocked() { return pStateMutex->isHeld(); }

void RRBase::handle(std::string /*sender*/, std::string message) {
  // An owner that gave up on this representative closes its propagation
  // with a one-way "unlock", which cannot keep it waiting.
  const Events::Event event = Events::read(message);
  if (event.is(Events::kUnlock)) pStateMutex->unlockFor(event.field(1));
}

std::string RRBase::handle_synch(std::string /*sender*/, std::string message) {
  // The event and its fields are moved on, not copied: a check carries the
  // whole message it checks.
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kCheck)) {
    return check_constraints(event.take(1), event.take(2), event.take(3), event.take(4), event.take(5),
                             event.take(6));
  }
  const std::optional<std::string> answer =
      pStateMutex->answerOwner(event, [&] { updateState(event.field(1), event.field(2)); });
  return answer.value_or("");
}

void RRBase::setName(ActorName value) {
  Actor::setName(value);
  pStateMutex->setHolderName(value.uan);
  pStateMutex->setOnMissed([this](const std::string& token) { OwnerWatch::Instance()->missed(this, token); });
  OwnerWatch::Instance()->watch(this, registerAgain());
}

CallResult RRBase::registerAgain() {
  // The role may have moved since: the form is chosen each time.
  const bool local = UANManager::Instance()->getLocalActor(ownerRole) != nullptr;
  const std::string reference = local ? "" : DirectReferences::Instance()->publish(*this);
  const std::string ownPlatform =
      reference.empty() ? "" : PlatformSettings::configuration().getPlatformName();
  CallResult registration = MessageManager::Instance()->callWithOutcome(
      uan(), ownerRole,
      reference.empty() ? Events::registerName(uan()) : Events::registerName(uan(), ownPlatform, reference),
      MessageManager::Reports::Returned);
  const std::string answer = registration.answer.value_or("");
  pStateMutex->applyRegistrationAnswer(answer,
                                       [this](const std::string& stateName, const std::string& stateValue) {
                                         updateState(stateName, stateValue);
                                       });
  std::lock_guard<std::mutex> guard(pOwnerMutex);
  platform = ownPlatform;
  roleIncarnation = Events::read(answer).field(0);
  return registration;
}

std::string RRBase::registrantPlatform() const {
  std::lock_guard<std::mutex> guard(pOwnerMutex);
  return platform;
}

std::string RRBase::registeredIncarnation() {
  std::lock_guard<std::mutex> guard(pOwnerMutex);
  return roleIncarnation;
}

}  // namespace tavrin
