#include "Actor.h"

#include <cerrno>
#include <cstdlib>
#include <set>

#include "ActorFactory.h"
#include "Delivery.h"
#include "Events.h"
#include "MessageManager.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PlatformSettings.h"
#include "RoleAnswerHolders.h"
#include "RoleRecruiter.h"
#include "Timers.h"
#include "TypeSettings.h"
#include "UANManager.h"

namespace tavrin {

namespace {

// The role query answerRoleQuery is answering on this thread: the actor
// asked, and what the base's handle_synch answered it, if it was reached.
struct RoleQuery {
  const Actor* actor;
  std::optional<std::string> baseAnswer;
};
thread_local RoleQuery* roleQuery = nullptr;

// Makes query the one of this thread for a scope; the one it replaces (a
// role query nested in another actor's) comes back at the end.
class RoleQueryScope {
public:
  explicit RoleQueryScope(RoleQuery& query) : outer(roleQuery) { roleQuery = &query; }
  ~RoleQueryScope() { roleQuery = outer; }
  RoleQueryScope(const RoleQueryScope&) = delete;
  RoleQueryScope& operator=(const RoleQueryScope&) = delete;

private:
  RoleQuery* const outer;
};

// The roles on other platforms that a join of this start-up could not
// reach: the start-up's other actors do not look them up again, each one a
// failed look-up (thousands of actors of a role that no platform runs).
std::mutex pUnreachableRolesMutex;
std::set<std::string> unreachableRoles;  // guarded by pUnreachableRolesMutex

bool unreachableAtStartup(const std::string& role) {
  std::lock_guard<std::mutex> guard(pUnreachableRolesMutex);
  return unreachableRoles.count(role) != 0;
}

}  // namespace

Actor::~Actor() {
  if (!name.uan.empty()) Timers::instance().cancelAll(name.uan);
}

void Actor::become(std::string /*state*/) { manageRoleMembership(); }

void Actor::handle(std::string sender, std::string message) {
  Output::line("This should never be seen! " + sender + " " + message);
}

std::string Actor::handle_synch(std::string /*sender*/, std::string message) {
  std::string answer = getRole();
  if (roleQuery != nullptr && roleQuery->actor == this && message == Events::role())
    roleQuery->baseAnswer = answer;
  return answer;
}

Actor::RoleQueryAnswer Actor::answerRoleQuery() {
  RoleQuery query{this, std::nullopt};
  std::string answer;
  {
    const RoleQueryScope scope(query);
    answer = handle_synch("", Events::role());
  }
  const bool fromBase = query.baseAnswer.has_value() && *query.baseAnswer == answer;
  return RoleQueryAnswer{std::move(answer), fromBase};
}

std::string Actor::coordinatorRepresentative() const { return OrvelPlatform::Instance()->getCR(); }

void Actor::noteForThisMessage(const std::string& what, const std::string& value) const {
  if (Delivery* delivery = Delivery::openTo(*this)) delivery->note(what, value);
}

std::optional<std::string> Actor::decidedForThisMessage(const std::string& what) const {
  if (const Delivery* delivery = Delivery::openTo(*this))
    if (const std::string* decided = delivery->decision(what)) return *decided;
  return std::nullopt;
}

std::string Actor::getRole() const {
  std::lock_guard<std::mutex> guard(pRoleMutex);
  return role;
}

void Actor::setName(ActorName value) {
  Output::write("\n in set name");
  name.uan = value.uan;
  name.type = value.type;
  name.id = value.id;
  manageRoleMembership();
  Output::write("\n exit set name");
}

SendResult Actor::send(std::string destActorName, std::string message) {
  return MessageManager::Instance()->send(name.uan, destActorName, message);
}

SendResult Actor::sendUnconstrained(std::string destActorName, std::string message) {
  return MessageManager::Instance()->sendUnconstrained(name.uan, destActorName, message);
}

std::string Actor::call(std::string destActorName, std::string message) {
  return MessageManager::Instance()->call(name.uan, destActorName, std::move(message));
}

std::optional<std::string> Actor::tryCall(const std::string& destActorName, const std::string& message) {
  return MessageManager::Instance()->tryCall(name.uan, destActorName, message);
}

CallResult Actor::attemptCall(const std::string& destActorName, const std::string& message) {
  return MessageManager::Instance()->callWithOutcome(name.uan, destActorName, message);
}

Actor::TimerId Actor::after(std::chrono::milliseconds delay, std::string message) {
  return Timers::instance().after(name.uan, delay, std::move(message));
}

Actor::TimerId Actor::every(std::chrono::milliseconds period, std::string message) {
  return Timers::instance().every(name.uan, period, std::move(message));
}

bool Actor::cancelTimer(TimerId id) { return Timers::instance().cancelOf(name.uan, id); }

std::string Actor::setting(const std::string& settingName) const {
  return TypeSettings::value(name.type, settingName);
}

Expected<long> Actor::numberSetting(const std::string& settingName) const {
  const std::string value = setting(settingName);
  const std::string key = name.type + "." + settingName;
  if (value.empty())
    return Failure{key + " is not set: the properties file gives no value and it has no default"};
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  // The whole value is the number: no blank before it either.
  const bool whole = end == value.c_str() + value.size() &&
                     (value[0] == '-' || value[0] == '+' || (value[0] >= '0' && value[0] <= '9'));
  if (!whole || errno == ERANGE)
    return Failure{key + " is \"" + Output::excerpt(value) + "\", which is no whole number"};
  return number;
}

ActorName Actor::create(std::string actorName) { return ActorFactory::Instance()->CreateActor(actorName); }

void Actor::manageRoleMembership() {
  Output::line("manageRoleMembership() -> " + name.uan);
  const std::string newRole = RoleRecruiter::Instance()->getRole(behavior);
  const std::string oldRole = getRole();
  if (newRole == oldRole) return;
  // Platforms that keep this actor's old role hear of the change before it.
  const RoleAnswerHolders::Change change(name.uan);
  if (!oldRole.empty()) call(oldRole, Events::leave(name.uan));
  {
    std::lock_guard<std::mutex> guard(pRoleMutex);
    role = newRole;
  }
  if (!newRole.empty()) join(newRole);
}

void Actor::join(const std::string& newRole) {
  if (!PlatformSettings::isStartingUp() || UANManager::Instance()->getLocalActor(newRole) != nullptr) {
    call(newRole, Events::join(name.uan));
    return;
  }
  if (unreachableAtStartup(newRole)) {
    Output::error(name.uan + " does not join " + newRole + ": it could not be reached at this start-up.");
    return;
  }
  if (tryCall(newRole, Events::join(name.uan))) return;
  std::lock_guard<std::mutex> guard(pUnreachableRolesMutex);
  unreachableRoles.insert(newRole);
}

}  // namespace tavrin
