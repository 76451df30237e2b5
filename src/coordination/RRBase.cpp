/*
 * Keeps a role representative registered with its role and answers what that owner sends. Setting
 * the name starts it: the first registration is made and handed to OwnerWatch, whose thread calls
 * registerAgain later. A synchronous check goes to check_constraints; other synchronous events go
 * to the StateLock, which is given updateState to apply a value. One-way messages can only unlock.
 */
#include "RRBase.h"

#include "CoordinationEvents.h"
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
  pStateMutex->setOwner(ownerRole);
}

RRBase::~RRBase() = default;

bool RRBase::isLocked() { return pStateMutex->isHeld(); }

void RRBase::handle(std::string /*sender*/, std::string message) {
  // An owner that gave up on this representative closes its propagation
  // with a one-way "unlock", which cannot keep it waiting.
  const Events::Event event = Events::read(message);
  if (event.is(Events::kUnlock)) pStateMutex->unlockFor(CoordinationEvents::token(event));
}

std::string RRBase::handle_synch(std::string sender, std::string message) {
  // The event and its fields are moved on, not copied: a check carries the
  // whole message it checks.
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kCheck)) {
    CheckRequest check = CoordinationEvents::check(std::move(event));
    return check_constraints(std::move(check.receiver), std::move(check.message), std::move(check.parameters),
                             std::move(check.sender), std::move(check.senderRole),
                             std::move(check.receiverRole));
  }
  const std::optional<std::string> answer = pStateMutex->answerOwner(event, sender, [&] {
    CoordinationEvents::Update update = CoordinationEvents::update(event);
    updateState(std::move(update.name), std::move(update.value));
  });
  // An event the lock gives no answer to is answered with an empty string.
  return answer.value_or("");
}

void RRBase::setName(ActorName value) {
  Actor::setName(value);
  pStateMutex->setHolderName(value.uan);
  // The holder name and this callback are set before registering: an owner on this platform may
  // lock and update the representative while its registration call is still out.
  pStateMutex->setOnMissed([this](const std::string& token) { OwnerWatch::Instance()->missed(this, token); });
  OwnerWatch::Instance()->watch(this, registerAgain());
}

CallResult RRBase::registerAgain() {
  // The role may have moved since: the form is chosen each time.
  const bool local = UANManager::Instance()->getLocalActor(ownerRole) != nullptr;
  const std::string reference = local ? "" : DirectReferences::Instance()->publish(*this);
  // With no reference, because the role is local or publish returned none, it registers by name
  // alone and its platform stays empty.
  const std::string ownPlatform =
      reference.empty() ? "" : PlatformSettings::configuration().getPlatformName();
  CallResult registration = MessageManager::Instance()->callWithOutcome(
      uan(), ownerRole,
      reference.empty() ? Events::registerName(uan()) : Events::registerName(uan(), ownPlatform, reference),
      MessageManager::Reports::Returned);
  const std::string answer = registration.answer.value_or("");
  // The lock gets the optional itself, so it can tell a failed call from an empty answer.
  pStateMutex->applyRegistrationAnswer(registration.answer,
                                       [this](const std::string& stateName, const std::string& stateValue) {
                                         updateState(stateName, stateValue);
                                       });
  // Taken only after the call, so OwnerWatch can read the platform and incarnation without waiting
  // for a slow owner; both are replaced under one lock.
  std::lock_guard<std::mutex> guard(pOwnerMutex);
  platform = ownPlatform;
  roleIncarnation = CoordinationEvents::welcome(answer).incarnation;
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
