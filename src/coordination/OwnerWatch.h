#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Events.h"
#include "LastingFailure.h"
#include "Outcomes.h"
#include "Registrant.h"

namespace tavrin {

// Keeps this platform's representatives registered with their owners
// across restarts of the owners' platforms and across their own drops,
// registers those whose owner was not up when they started, and brings one
// that missed a propagation up to date at once. For each owner, every retry
// period (COORDINATION_RETRY_MS), whether or not it could be reached the
// last time, it asks for the owner's incarnation and whether one
// representative is registered, in turn; every representative that
// registered with another incarnation, never registered, or was dropped
// while it could not be reached, registers (again). An owner on this
// platform is asked too: one made at this platform's console, after the
// owner's platform died, is new to the representatives here. A
// representative that learns it missed a propagation (missed) tells its
// owner at once, which soon delivers what it owes it. One thread per owner,
// started by its first representative; a failure to reach an owner that
// answered before is reported once when it starts and once when it ends,
// not at every attempt.
class OwnerWatch {
public:
  static OwnerWatch* Instance();

  // Watches representative from now on, after its first registration: one
  // whose owner could not be reached (not up yet) is said so once, and
  // registers once the owner answers; one whose owner answered without an
  // incarnation (an owner that knows none) leaves nothing to watch.
  void watch(Registrant* representative, const CallResult& registration);
  // representative missed the propagation of token: when the token is its
  // owner's (a stray lock of a peer's is not), it asks the owner for the
  // current state. Takes only leaf locks, so a representative may say so
  // while it holds its state lock.
  void missed(Registrant* representative, const std::string& token);

private:
  struct Group {
    std::vector<Registrant*> members;
    std::set<Registrant*> missed;
  };

  OwnerWatch() = default;
  void run(const std::string& owner);
  // The owner's answer to event about one representative; nothing (counted
  // in calls, if given) when it cannot be had.
  std::optional<Events::Event> ask(Registrant& about, const std::string& event, LastingFailure* calls);
  bool isDropped(Registrant& representative, LastingFailure* calls);

  static std::atomic<OwnerWatch*> pinstance;
  std::mutex pMutex;
  std::condition_variable missedChanged;
  // groups is guarded by pMutex, which is never held across a call.
  std::map<std::string, Group> groups;
};

}  // namespace tavrin
