#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Actor;

// The representatives registered with a role or with the coordinator, in
// registration order, and the owner's side of the lock-update-unlock protocol
// that keeps their copies of the owner's state current.
//
// Lock order, the same for every owner: the owner's update mutex (pUpdateMutex
// of RoleBase or Coordinator), held by the caller around add, welcome
// and propagate, and by the repairs, then the state locks (StateLock) of its
// representatives, taken through "lock" in registration order and all
// released through "unlock" before the update mutex. A coordinator
// representative holds its state lock while it answers an "ask", and the ask
// may update a role: so a coordinator representative's state lock comes
// before a role's update mutex, which comes before that role's
// representatives' state locks. Nothing a propagation calls may send
// "update", "register", "join" or "leave" back to its owner, which would wait
// for its own update mutex.
//
// Faults. Each propagation has a token of its own, carried by its events (see
// StateLock for what a representative makes of it). A representative that
// does not answer a "lock" or an "update" (it is gone, frozen or slow past
// the call timeout), or refuses one, costs that one call: it gets no more
// synchronous calls in this propagation, a one-way "unlock" closes the
// propagation for it, and the others' propagation goes on. The values it
// missed are delivered again later, in a propagation of their own, first
// after the retry period and then less and less often, until it answers; the
// update texts carry whole values, so a value delivered twice is harmless. A
// representative that registers, or registers again, receives the current
// value of every state the owner has propagated.
class Registrations {
public:
  // When the owner applies a propagated value to its own state.
  enum class OwnUpdate {
    BeforeEachUpdate,   // a role: before each representative's update, so once per
                        // representative and not at all without one
    OnceAfterTheLocks,  // the coordinator: once, after every lock and before the first update
  };

  // owner makes the calls; updateMutex is the owner's, which the repairs
  // take; kind names the representatives in the progress lines ("RR's",
  // "CR's").
  Registrations(Actor& owner, std::mutex& updateMutex, std::string kind);

  // Adds name once; a repeated name keeps its one entry, so a propagation
  // never locks the same representative twice. The empty name and the
  // owner's own name are refused with a message on standard error: either
  // would make the owner's propagation wait for itself or for no one. So is
  // a name longer than a UAN, which no peer may make the owner keep.
  bool add(const std::string& name);
  const std::vector<std::string>& names() const { return names_; }

  // Sends a registered representative the current value of every state
  // propagated so far, in a propagation of its own (nothing when there is
  // none yet), and answers its registration: the incarnation, followed by
  // the current values ("name|value" pairs) when they could not be
  // delivered. A representative being named on another platform cannot be
  // reached yet (its name is bound after it registers), so it applies them
  // itself; it is also brought up to date later, as any that missed a value.
  std::string welcome(const std::string& name);

  // Runs one propagation of stateName = value: "lock" to every
  // representative, then the updates, then "unlock" to every one, each a
  // synchronous call. The caller holds the update mutex throughout.
  void propagate(const std::string& stateName, const std::string& value, OwnUpdate when,
                 const std::function<void()>& applyToOwner);

  // Identifies this owner until its process ends: a representative that
  // registered with another incarnation must register again.
  const std::string& incarnation() const { return incarnation_; }

  using Values = std::vector<std::pair<std::string, std::string>>;
  // Where the owner stands, for the platform's status.
  struct Standing {
    std::vector<std::string> names;
    std::string incarnation;
    // The latest value of each state propagated.
    Values current;
    // What the repairs still owe: the state names each representative
    // has not taken yet.
    std::map<std::string, std::set<std::string>> owed;
  };
  // The caller holds the update mutex.
  Standing standing() const { return {names_, incarnation_, current, missing}; }
  // Takes guard's mutex if it comes free within wait: a status must not
  // wait for a propagation that waits for a hung representative.
  static bool lockWithin(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds wait);

private:

  std::string nextToken();
  void remember(const std::string& stateName, const std::string& value);
  // A propagation of values to one representative, silent on standard
  // output; false (after closing it) when the representative did not take
  // all of it.
  bool deliverTo(const std::string& name, const Values& values);
  bool reached(const std::string& name, const std::string& event);
  void giveUp(const std::string& name, const std::string& token);
  void missed(const std::string& name, const std::string& stateName);
  void scheduleRepairs();
  void repairLoop();

  Actor& owner;
  std::mutex& updateMutex;
  const std::string kind;
  const std::string incarnation_;
  std::atomic<unsigned long long> sequence{0};
  // names_, current, missing and repairing are guarded by updateMutex.
  std::vector<std::string> names_;
  // The latest value of each state propagated, in the order first seen.
  Values current;
  // The state names each representative has not taken yet.
  std::map<std::string, std::set<std::string>> missing;
  bool repairing = false;
};
