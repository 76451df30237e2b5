#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Events.h"

// A representative's state lock: taken by its owner's propagation ("lock"),
// released by the same propagation's "unlock", possibly on another thread,
// and held by the representative itself while it answers an "ask". Where it
// stands in the lock order is written in Registrations.h.
//
// The rules that keep a propagation from freezing a representative or
// corrupting its state:
// - Every propagation has a token (the last field of its events; "" for an
//   owner that sends none). Only the holder's token admits an "update". An
//   event whose token has not the form of one (Events::isToken) is refused
//   with a report, and nothing of it is kept.
// - An "update" without a token that arrives while no propagation holds the
//   lock is applied at once, whole, under the lock (after an "ask" that
//   holds it), so no ask sees it half done. While a propagation with a token
//   holds the lock, it is refused.
// - A propagation is closed by its "unlock", which the owner also sends when
//   it gives up on this representative, and by its lease running out. A
//   "lock" of a closed propagation is refused, even one that was already
//   waiting, so it can never hold the lock after its owner gave up; so is
//   its "update". An "unlock" may overtake its own "lock" on the way: the
//   token of an unlock that arrives before its lock closes that propagation
//   for one lease only, as the owner's late lock comes within a few call
//   timeouts of it, so an unlock sent ahead of a lock keeps nothing out for
//   longer. (The owners of this platform make tokens that no peer can
//   foresee, one for each representative, so no peer can name a propagation
//   before its lock arrives.)
// - A lock held for an owner is leased: without an "update" or "unlock" for
//   the lease (a setting), it is released with a report, whoever sent it, so
//   no owner that died or hung keeps asks waiting for more than the lease.
class StateLock {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // now is read for every lease decision; tests pass a clock of their own.
  explicit StateLock(Now now = &Clock::now);

  // The name used in reports, once the representative has one.
  void setHolderName(std::string name);
  // The lease of owners' locks; by default the configuration's.
  void setLease(std::chrono::milliseconds lease);
  // Called, with the propagation's token, when the representative learns
  // that it missed a propagation: it refused a lock of one that was given
  // up, or let a lock's lease run out. Runs under the lock's own mutex, so
  // it may take only leaf locks.
  void setOnMissed(std::function<void(const std::string&)> onMissed);

  // Answers an owner's "lock", "unlock" or "update" event: "" when done,
  // Events::kRefused when refused. apply runs, under the lock, for an
  // admitted update. Nothing for any other keyword.
  std::optional<std::string> answerOwner(const Events::Event& event,
                                         const std::function<void()>& apply);

  // An owner's "lock" with token: waits while anyone else holds the lock and
  // takes it; false when token's propagation is or becomes closed first.
  bool lockFor(const std::string& token);
  // An owner's "unlock" with token: frees the lock when token holds it and
  // closes token's propagation either way. Freeing a free lock leaves it
  // free. False only for a malformed token.
  bool unlockFor(const std::string& token);
  // Whether an "update" with token may be applied now as the holder's;
  // renews the lease.
  bool admitsUpdate(const std::string& token);
  // Runs apply for an "update" with token that the rules admit, under the
  // lock; false when refused.
  bool applyUpdate(const std::string& token, const std::function<void()>& apply);

  // Applies the current values that an owner's answer to a registration
  // carries ("incarnation|name|value|..."), as the representative's own hold,
  // while it is being named and so cannot be reached by any propagation.
  void applyRegistrationAnswer(const std::string& answer,
                               const std::function<void(const std::string&, const std::string&)>& apply);

  // The representative's own hold while it answers an "ask": waits until
  // the lock is free (a lease that runs out frees it), then holds it.
  void lock();
  void unlock();

  bool isHeld();

  // Own: the representative itself (an ask, a registration's values, an
  // update without a token).
  enum class Holder { None, Owner, Own };
  // Where the lock stands, for the platform's status.
  struct Standing {
    Holder holder = Holder::None;
    // The holding owner's propagation.
    std::string token;
    // What is left of an owner's lease.
    std::chrono::milliseconds leaseLeft{0};
    // The latest value of each state applied under the lock.
    std::map<std::string, std::string> values;
  };
  Standing standing();

private:

  // A closed propagation's token. One this representative never saw locked
  // is kept closed until forgetAt only.
  struct Closed {
    std::string token;
    bool seen;
    Clock::time_point forgetAt;
  };

  // False, with a report, for a token that has not the form of one.
  bool acceptsToken(const std::string& token);
  // Takes the lock as the representative's own hold once its own holds (an
  // ask, another such update) are over; false when an owner holds it.
  bool takeUnlessOwned();
  Closed* closedEntry(const std::string& token);
  bool isClosed(const std::string& token);
  void close(const std::string& token, bool seen);
  // Frees an owner's lock whose lease has run out, with a report.
  void expireIfDue();
  void take(Holder holder, const std::string& token);
  void release();
  // Writes this thread's waiting lines before it waits for the lock.
  void flushBeforeWaiting(std::unique_lock<std::mutex>& guard);
  // Waits until ready() holds, re-checking the lease now and then.
  template <typename Ready>
  void waitUntil(std::unique_lock<std::mutex>& guard, Ready ready);
  std::chrono::milliseconds lease() const;

  Now now;
  // holder, holderToken, leaseEnd, closed, name, configuredLease and
  // onMissed are guarded by pMutex.
  std::mutex pMutex;
  std::condition_variable changed;
  Holder holder = Holder::None;
  std::string holderToken;
  Clock::time_point leaseEnd;
  // The latest closed propagations, oldest first, each token once: a late
  // "lock" comes within a few call timeouts of its "unlock".
  std::deque<Closed> closed;
  std::string name;
  std::optional<std::chrono::milliseconds> configuredLease;
  std::function<void(const std::string&)> onMissed;
  // Guarded by pMutex; at most kValuesKept names.
  std::map<std::string, std::string> appliedValues;
  void remember(const std::string& stateName, const std::string& value);
};

// Holds a StateLock for one "ask", or adopts a hold already taken.
class StateLockGuard {
public:
  explicit StateLockGuard(StateLock& lock) : lock_(lock) { lock_.lock(); }
  StateLockGuard(StateLock& lock, std::adopt_lock_t) : lock_(lock) {}
  ~StateLockGuard() { lock_.unlock(); }
  StateLockGuard(const StateLockGuard&) = delete;
  StateLockGuard& operator=(const StateLockGuard&) = delete;

private:
  StateLock& lock_;
};
