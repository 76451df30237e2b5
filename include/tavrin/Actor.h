#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ActorName.h"
#include "Api.h"
#include "Criteria.h"
#include "Expected.h"
#include "Outcomes.h"

namespace tavrin {

// Base of every actor: a name, a declared behavior, the role it plays, the
// ways to act on other actors and the hooks the runtime calls.
//
// Threads. The hooks of one actor may run on several threads at once and
// nest inside each other:
// - messages from other platforms arrive on the ORB's pool threads, several
//   at a time, for the same actor too;
// - a message from an actor of the same platform runs the receiver's hook on
//   the sender's own thread, nested inside the sender's send or call (and a
//   chain of synchronous calls between local actors nests on one thread);
// - console messages run on the main thread;
// - a timer's message (after, every) runs on the platform's timer thread,
//   one timer at a time, as a one-way message the actor sent itself.
// So a subclass guards its own state (a mutex or atomics; each guarded field
// names its lock), and never holds a lock of its own across send, call or
// create: the message may come back to this actor on the same thread, or
// wait for a platform that is waiting for this one. The exceptions are the
// roles' and the coordinator's update mutexes, which are held across their
// propagation by design (Registrations.h gives their lock order).
//
// A hook's lines leave with the rest of its step (see Output): at the
// latest when the step makes a remote call or ends. A subclass that hands
// work to a thread of its own, or wakes one, calls Output::flush() first.
//
// setName runs once, on the thread that creates the actor, before any other
// hook; the name does not change afterwards, so it is read without a lock.
class TAVRIN_API Actor {
public:
  // A timer of this actor (after, every); 0 stands for none.
  using TimerId = std::uint64_t;

  Actor() = default;
  // Cancels the actor's timers.
  virtual ~Actor();

  // Changes into the named state; the base re-evaluates the role membership,
  // leaving the old role and joining the new one with synchronous calls.
  virtual void become(std::string state);
  // An asynchronous message; sender is a UAN, "OrvelPlatform" for the
  // console, or empty.
  virtual void handle(std::string sender, std::string message);
  // A synchronous message; the answer goes back to the caller. The base
  // answers with the current role, which is how the message manager asks an
  // actor for its role ("role"): an override answers its own messages and
  // passes every other one on to the base.
  virtual std::string handle_synch(std::string sender, std::string message);

  // The answer to the role query, and whether other platforms may keep it
  // between messages: only the base's own answer follows the role changes
  // they are told of (manageRoleMembership), so an override that answers
  // "role" itself is asked again for every message.
  struct RoleQueryAnswer {
    std::string role;
    bool followsRoleChanges = false;
  };
  RoleQueryAnswer answerRoleQuery();
  // Called once by the factory right after the name was made; the base joins
  // the role that the behavior gives.
  virtual void setName(ActorName value);

  // A one-way message, checked on the sender's side when this actor plays a
  // role; the result says what the sender's side knows of it (a caller
  // that does not care ignores it).
  SendResult send(std::string destActorName, std::string message);
  // As send, without the sender-side check.
  SendResult sendUnconstrained(std::string destActorName, std::string message);
  // A synchronous call: the receiver's answer, "" when it could not be had.
  std::string call(std::string destActorName, std::string message);
  // As call, but nothing when the receiver could not be reached.
  std::optional<std::string> tryCall(const std::string& destActorName, const std::string& message);
  // As call, with why there is no answer when there is none: the receiver
  // is not bound, cannot be reached, or its handler failed.
  CallResult attemptCall(const std::string& destActorName, const std::string& message);
  ActorName create(std::string actorName);

  ActorName getName() const { return name; }
  criteria getBehavior() const { return behavior; }
  std::string getRole() const;
  // The UAN and the type, without copying the whole name.
  const std::string& uan() const { return name.uan; }
  const std::string& typeName() const { return name.type; }
  // Whether the actor's one-way messages are handled one at a time, in the
  // order they arrive, whoever sent them; otherwise only one sender's
  // messages are (DeliveryLanes). Its type's registration decides, before
  // the first message; synchronous calls nest as ever.
  bool handlesOneAtATime() const { return oneAtATime; }
  void setHandlesOneAtATime(bool value) { oneAtATime = value; }

protected:
  // Leaves the old role and joins the one the recruiter gives the behavior.
  void manageRoleMembership();

  // The name of this platform's coordinator representative, which a role
  // asks before a message of its members goes on.
  std::string coordinatorRepresentative() const;
  // A decision for the message being delivered to this actor now, noted by
  // one step of its delivery (a role's check) and read by a later one (the
  // handler); it ends with the delivery. Outside a delivery nothing is
  // noted, and nothing is read.
  void noteForThisMessage(const std::string& what, const std::string& value) const;
  std::optional<std::string> decidedForThisMessage(const std::string& what) const;

  // Timers: the message arrives once after delay, or every period, like any
  // one-way message the actor sends itself (send(uan(), message)): through
  // handle(), with this actor as sender, checked as such when it plays a
  // role, on the platform's timer thread (see Threads above). A repeating
  // timer keeps its pace from its due times, not from when its message was
  // handled. The result is 0, and nothing is set, for a delay below zero or
  // a period below 1 ms, after the platform's end, or while the actor has
  // the most timers pending that one may have (10,000; a line on standard
  // error says so once). Set them from setName on: the actor has its name
  // then. The timers end with the platform, or with the actor.
  TimerId after(std::chrono::milliseconds delay, std::string message);
  TimerId every(std::chrono::milliseconds period, std::string message);
  // False when no such timer of this actor is pending: it fired (a one-shot
  // timer), was cancelled already, or was never set (or is another's).
  bool cancelTimer(TimerId id);

  // The settings of this actor's type, which its plugin declares
  // (PluginRegistry::addSetting) and a properties file sets with lines
  // "<TypeName>.<setting> <value>": the file's value, else the declared
  // default, else "". Read from setName on (the type is known once the
  // actor is named), on any thread.
  std::string setting(const std::string& name) const;
  // The setting as a whole number (decimal, a sign allowed); a Failure that
  // names the key and the value when it is none.
  Expected<long> numberSetting(const std::string& name) const;

  ActorName name;
  // Set by the constructor; a subclass that changes it later (in become)
  // serialises its own changes.
  criteria behavior;
  // Guarded by pRoleMutex: role queries read it on ORB threads while become
  // may change it.
  std::string role;

private:
  // Joins newRole. At start-up, a role of another platform that a join could
  // not reach is not asked again by the other actors: each says on standard
  // error that it does not join.
  void join(const std::string& newRole);

  mutable std::mutex pRoleMutex;
  bool oneAtATime = false;
};

}  // namespace tavrin
