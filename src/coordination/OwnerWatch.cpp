#include "OwnerWatch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Actor.h"
#include "Coordinator.h"
#include "DirectReferences.h"
#include "Events.h"
#include "LastingFailure.h"
#include "MadeOnce.h"
#include "MessageManager.h"
#include "Output.h"
#include "PlatformSettings.h"
#include "UANManager.h"

namespace tavrin {

std::atomic<OwnerWatch*> OwnerWatch::pinstance{nullptr};

namespace {

std::string ownerText(const std::string& owner) {
  return owner == Coordinator::kName ? "the Coordinator" : "role " + owner;
}

std::string registersAgainLine(const Registrant& representative) {
  return representative.registrantName() + " registers again with " + ownerText(representative.ownerName()) +
         ".";
}

std::string registersLine(const Registrant& representative) {
  return representative.registrantName() + " registers with " + ownerText(representative.ownerName()) + ".";
}

std::string cannotRegisterLine(const Registrant& representative, const CallResult& registration) {
  const std::string owner = representative.ownerName();
  const std::string why = registration.failure == CallFailure::NotBound
                              ? "no live " + owner + " is bound in the Naming Service"
                              : registration.reason;
  return representative.registrantName() + " cannot register with " + ownerText(owner) + ": " + why +
         "; it registers once " + ownerText(owner) + " answers.";
}

// A restarted role knows only the members of its own platform: the members
// of this platform join it again, each with a line; one whose join fails
// says so.
void rejoinMembers(const std::string& role) {
  std::vector<ActorName> names;
  UANManager::Instance()->getActorNames(names);
  for (const ActorName& name : names) {
    Actor* actor = UANManager::Instance()->getLocalActor(name.uan);
    if (actor == nullptr || actor->getRole() != role) continue;
    Output::line(name.uan + " joins role " + role + " again.");
    const MessageManager::Attempt attempt = MessageManager::Instance()->attemptCall(
        name.uan, role, Events::join(name.uan), MessageManager::Reports::Returned);
    if (!attempt.answer)
      Output::error(name.uan + " could not join role " + role + " again: " + attempt.failure + ".");
  }
}

// The question whether representative is registered: one of another
// platform names the reference it registered with, so that a registration
// taken over by another reference counts as none, and it registers again.
std::string incarnationQuery(Registrant& representative) {
  const std::string platform = representative.registrantPlatform();
  std::string query = Events::incarnation(representative.registrantName(), platform);
  auto* actor = dynamic_cast<Actor*>(&representative);
  if (platform.empty() || actor == nullptr) return query;
  const std::string reference = DirectReferences::Instance()->publish(*actor);
  return reference.empty() ? query : query + Events::kSeparator + reference;
}

}  // namespace

OwnerWatch* OwnerWatch::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new OwnerWatch; });
}

void OwnerWatch::watch(Registrant* representative, const CallResult& registration) {
  // An owner that answered without an incarnation knows none.
  if (registration.answer && representative->registeredIncarnation().empty()) return;
  // One whose owner is not up yet (started before the owner's platform) is
  // watched as one whose owner went away: it registers once the owner answers.
  if (!registration.answer) Output::warning(cannotRegisterLine(*representative, registration));
  const std::string owner = representative->ownerName();
  std::lock_guard<std::mutex> guard(pMutex);
  const bool started = groups.count(owner) > 0;
  Group& group = groups[owner];
  if (std::find(group.members.begin(), group.members.end(), representative) != group.members.end()) return;
  group.members.push_back(representative);
  if (started) return;
  // The watch and the representatives live as long as the process.
  std::thread([this, owner] { run(owner); }).detach();
}

void OwnerWatch::missed(Registrant* representative, const std::string& token) {
  // An owner's tokens begin with its incarnation.
  const std::string incarnation = representative->registeredIncarnation();
  if (incarnation.empty() || token.rfind(incarnation + ".", 0) != 0) return;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    const auto group = groups.find(representative->ownerName());
    if (group == groups.end()) return;
    group->second.missed.insert(representative);
  }
  missedChanged.notify_all();
}

void OwnerWatch::run(const std::string& owner) {
  const std::chrono::milliseconds period(PlatformSettings::configuration().getCoordinationRetryMs());
  // The watch's attempts are reported here, not one by one.
  LastingFailure calls(owner);
  std::size_t next = 0;
  for (;;) {
    Registrant* asked = nullptr;
    bool catchingUp = false;
    std::vector<Registrant*> representatives;
    {
      std::unique_lock<std::mutex> guard(pMutex);
      Group& group = groups[owner];
      missedChanged.wait_for(guard, period, [&] { return !group.missed.empty(); });
      representatives = group.members;
      if (!group.missed.empty()) {
        asked = *group.missed.begin();
        group.missed.erase(group.missed.begin());
        catchingUp = true;
      } else {
        // One representative is asked about at a time, in turn.
        asked = representatives[next++ % representatives.size()];
      }
    }
    // An owner of this platform is asked too (a local call): one made here
    // at the console, after its platform died, is new to the representatives
    // that registered with it there.
    const std::string event = catchingUp
                                  ? Events::missed(asked->registrantName(), asked->registrantPlatform())
                                  : incarnationQuery(*asked);
    // Failures to reach an owner that none of them ever reached are no news:
    // each representative said so when it could not register.
    const bool reachedBefore = std::any_of(
        representatives.begin(), representatives.end(),
        [](Registrant* representative) { return !representative->registeredIncarnation().empty(); });
    LastingFailure* reported = reachedBefore ? &calls : nullptr;
    const std::optional<Events::Event> answer = ask(*asked, event, reported);
    if (!answer) continue;
    const std::string& incarnation = answer->field(0);
    if (incarnation.empty()) continue;
    // Those of one platform are dropped together, when it could not be
    // reached: the others are asked about at once.
    const bool dropped = answer->field(1) == Events::kUnregistered;
    // Whether a representative registered with a new incarnation of the
    // owner: its members join once, after that registration.
    bool registeredWithNew = false;
    for (Registrant* representative : representatives) {
      const std::string registeredWith = representative->registeredIncarnation();
      const bool newIncarnation = registeredWith != incarnation;
      const bool again =
          newIncarnation || (dropped && (representative == asked || isDropped(*representative, reported)));
      if (!again) continue;
      if (registeredWith.empty()) {
        // Its first registration: said once it is made.
        representative->registerAgain();
        if (representative->registeredIncarnation() != incarnation) continue;
        Output::line(registersLine(*representative));
        registeredWithNew = true;
        continue;
      }
      Output::line(registersAgainLine(*representative));
      representative->registerAgain();
      if (newIncarnation && representative->registeredIncarnation() == incarnation) registeredWithNew = true;
    }
    if (registeredWithNew && owner != Coordinator::kName) rejoinMembers(owner);
  }
}

std::optional<Events::Event> OwnerWatch::ask(Registrant& about, const std::string& event,
                                             LastingFailure* calls) {
  const MessageManager::Attempt attempt = MessageManager::Instance()->attemptCall(
      about.registrantName(), about.ownerName(), event, MessageManager::Reports::Returned);
  if (!attempt.answer) {
    if (calls != nullptr) calls->failed(attempt.failure);
    return std::nullopt;
  }
  if (calls != nullptr) calls->ended("they work again.");
  return Events::read(*attempt.answer);
}

bool OwnerWatch::isDropped(Registrant& representative, LastingFailure* calls) {
  const std::optional<Events::Event> answer = ask(representative, incarnationQuery(representative), calls);
  return answer && answer->field(1) == Events::kUnregistered;
}

}  // namespace tavrin
