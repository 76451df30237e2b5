#pragma once

#include <functional>
#include <string>
#include <vector>

class Actor;

// The representatives registered with a role or with the coordinator, in
// registration order, and the owner's side of the lock-update-unlock protocol
// that keeps their copies of the owner's state current.
//
// Lock order, the same for every owner: the owner's update mutex (pUpdateMutex
// of RoleBase or Coordinator), held by the caller around add and propagate,
// then the state locks (StateLock) of its representatives, taken through
// "lock" in registration order and all released through "unlock" before the
// update mutex. A coordinator representative holds its state lock while it
// answers an "ask", and the ask may update a role: so a coordinator
// representative's state lock comes before a role's update mutex, which comes
// before that role's representatives' state locks. Nothing a propagation
// calls may send "update", "register", "join" or "leave" back to its owner,
// which would wait for its own update mutex.
class Registrations {
public:
  // When the owner applies a propagated value to its own state.
  enum class OwnUpdate {
    BeforeEachUpdate,   // a role: before each representative's update, so once per
                        // representative and not at all without one
    OnceAfterTheLocks,  // the coordinator: once, after every lock and before the first update
  };

  // Adds name once; a repeated name keeps its one entry, so a propagation
  // never locks the same representative twice. The empty name and the
  // owner's own name are refused with a message on standard error: either
  // would make the owner's propagation wait for itself or for no one.
  bool add(const std::string& name, const std::string& owner);
  const std::vector<std::string>& names() const { return names_; }

  // Runs one propagation of stateName = value from owner: "lock" to every
  // representative, then the updates, then "unlock" to every one, each a
  // synchronous call whose answer is dropped, so one that cannot be reached
  // stops no other. kind names the representatives in the progress lines
  // ("RR's", "CR's"). The caller holds its update mutex throughout.
  void propagate(Actor& owner, const std::string& kind, const std::string& stateName,
                 const std::string& value, OwnUpdate when,
                 const std::function<void()>& applyToOwner) const;

private:
  std::vector<std::string> names_;
};
