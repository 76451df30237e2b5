#pragma once

#include <mutex>
#include <string>

#include "ActorName.h"
#include "Criteria.h"

// Base of every actor: a name, a declared behavior, the role it plays, the
// ways to act on other actors and the hooks the runtime calls.
class Actor {
public:
  Actor() = default;
  virtual ~Actor() = default;

  // Changes into the named state; the base re-evaluates the role membership.
  virtual void become(std::string state);
  // An asynchronous message.
  virtual void handle(std::string sender, std::string message);
  // A synchronous message; the base answers with the current role.
  virtual std::string handle_synch(std::string sender, std::string message);
  // Called once by the factory right after the name was made.
  virtual void setName(ActorName value);

  void send(std::string destActorName, std::string message);
  void sendUnconstrained(std::string destActorName, std::string message);
  std::string call(std::string destActorName, std::string message);
  ActorName create(std::string actorName);

  ActorName getName() const { return name; }
  criteria getBehavior() const { return behavior; }
  std::string getRole() const;
  // The UAN, without copying the whole name.
  const std::string& uan() const { return name.uan; }

protected:
  // Leaves the old role and joins the one the recruiter gives the behavior.
  void manageRoleMembership();

  ActorName name;
  criteria behavior;
  std::string role;

private:
  // Role queries read role on ORB threads while become may change it.
  mutable std::mutex pRoleMutex;
};
