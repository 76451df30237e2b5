#include "RoleBase.h"

#include <algorithm>

#include "ActorName.h"
#include "CoordinationEvents.h"
#include "Events.h"
#include "Output.h"
#include "Registrations.h"
#include "RoleStanding.h"

namespace tavrin {

struct RoleBase::Shared {
  explicit Shared(Actor& owner) : representatives(owner, pUpdateMutex, "RR's") {}

  // Held across a whole propagation (lock order: Registrations.h).
  std::mutex pUpdateMutex;
  // actors and representatives are guarded by pUpdateMutex.
  std::vector<std::string> actors;
  // Whether the join that found the role full has been said; guarded by
  // pUpdateMutex.
  bool fullSaid = false;
  Registrations representatives;
};

RoleBase::~RoleBase() = default;

RoleBase::RoleBase() : shared(std::make_unique<Shared>(*this)) {
  auto& actors = shared->actors;
  behavior.operations = {"join", "leave", "update", "register", "ask"};
  // A platform whose representative is dropped (killed, or gone for longer
  // than the drop bound) has its members dropped with it; they join again
  // when their platform starts again. Called under pUpdateMutex.
  shared->representatives.onDrop([this, &actors](const std::string& platform) {
    for (auto member = actors.begin(); member != actors.end();) {
      if (ActorName::platformOf(*member) != platform) {
        ++member;
        continue;
      }
      Output::line(*member + " left the " + uan() + " role: its platform's representative is dropped.");
      member = actors.erase(member);
    }
  });
}

std::string RoleBase::handle_synch(std::string /*sender*/, std::string message) {
  Events::Event event = Events::read(std::move(message));
  if (event.is(Events::kUpdate)) {
    const CoordinationEvents::Update update = CoordinationEvents::update(event);
    synchronizeStateUpdate(update.name, update.value);
  } else if (event.is(Events::kCheck)) {
    // A check carries the whole message it checks: its fields move on.
    CheckRequest check = CoordinationEvents::check(std::move(event));
    return check_constraints(std::move(check.receiver), std::move(check.message), std::move(check.parameters),
                             std::move(check.sender), std::move(check.senderRole),
                             std::move(check.receiverRole));
  } else if (event.is(Events::kJoin)) {
    const std::string member = CoordinationEvents::membership(event).member;
    if (!ActorName::fitsUan(member.size())) {
      Output::error(uan() + " refuses the member " + ActorName::tooLongToKeep(member));
      return "";
    }
    const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
    if (shared->actors.size() >= kMostMembers) {
      if (!shared->fullSaid)
        Output::error(uan() + " refuses the member " + Output::excerpt(member) + ": it has " +
                      std::to_string(kMostMembers) +
                      " members, the most a role keeps; further joins are "
                      "refused without a line until one leaves.");
      shared->fullSaid = true;
      return "";
    }
    shared->actors.push_back(member);
    Output::line(member + " joined the " + uan() + " role.");
  } else if (event.is(Events::kLeave)) {
    const std::string member = CoordinationEvents::membership(event).member;
    const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
    shared->actors.erase(std::remove(shared->actors.begin(), shared->actors.end(), member),
                         shared->actors.end());
    if (shared->actors.size() < kMostMembers) shared->fullSaid = false;
    Output::line(member + " left the " + uan() + " role.");
  } else if (event.is(Events::kRegister)) {
    // A representative of another platform names its platform and a
    // reference to itself, and is kept apart from this platform's. One call
    // takes over no live registration of another reference.
    const CoordinationEvents::Registration registration = CoordinationEvents::registration(event);
    if (!shared->representatives.mayReplace(registration.name, registration.platform, registration.reference))
      return "";
    const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
    if (!shared->representatives.add(registration.name, registration.platform, registration.reference))
      return "";
    const std::string key =
        Registrations::keyOf(registration.name, registration.reference.empty() ? "" : registration.platform);
    Output::line(key + " has registered with role " + uan());
    return shared->representatives.welcome(key);
  } else if (event.is(Events::kIncarnation)) {
    // A representative of another platform names the reference it
    // registered with, so it learns when another one took its place.
    const CoordinationEvents::Registrant registrant = CoordinationEvents::registrant(event);
    return shared->representatives.incarnationFor(Registrations::keyOf(registrant.name, registrant.platform),
                                                  registrant.reference);
  } else if (event.is(Events::kMissed)) {
    const CoordinationEvents::Registrant registrant = CoordinationEvents::registrant(event);
    const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
    return shared->representatives.catchUp(Registrations::keyOf(registrant.name, registrant.platform));
  }
  return "";
}

void RoleBase::setName(ActorName value) {
  Actor::setName(std::move(value));
  const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
  shared->representatives.restore([this](const std::string& stateName, const std::string& stateValue) {
    updateState(stateName, stateValue);
  });
}

void RoleBase::synchronizeStateUpdate(std::string stateName, std::string value) {
  Output::progress("Updating role state");
  const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
  shared->representatives.propagate(stateName, value, Registrations::OwnUpdate::BeforeEachUpdate,
                                    [&] { updateState(stateName, value); });
}

std::vector<std::string> RoleBase::getMembers() {
  const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
  return shared->actors;
}

std::vector<std::string> RoleBase::getRepresentatives() {
  const Output::LockGuard<std::mutex> guard(shared->pUpdateMutex);
  return shared->representatives.names();
}

std::optional<RoleBase::Standing> RoleBase::standing(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(shared->pUpdateMutex, std::defer_lock);
  if (!Registrations::lockWithin(guard, wait)) return std::nullopt;
  return Standing{shared->actors, shared->representatives.standing()};
}

}  // namespace tavrin
