#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Events.h"

namespace tavrin {

// A representative's state lock: taken by its owner's propagation ("lock"),
// released by the same propagation's "unlock", possibly on another thread,
// and held by the representative itself while it answers an "ask". Where it
// stands in the lock order is written in Registrations.h.
//
// Asks share it: any number of asks hold it at once, and none of them
// changes the state. Everything that changes the state holds it alone: an
// owner's propagation, and the representative's own holds that apply values
// (an update without a token, a registration's values). So the state cannot
// change during an ask, an ask that arrives while a propagation holds the
// lock waits for its unlock, and a propagation's lock waits for the asks
// already running. Once anything that holds alone waits, asks that arrive
// after it wait behind it, so a stream of asks never keeps an owner out; the
// asks that waited through a propagation's hold come in before the next one,
// so a stream of propagations never keeps them out either.
//
// The rules that keep a propagation from freezing a representative or
// corrupting its state:
// - Every propagation has a token (the last field of its events; "" for an
//   owner that sends none). Only the holder's token admits an "update". A
//   "lock" or "unlock" whose token has not the form of one (Events::isToken)
//   is refused with a report, and nothing of it is kept; an "update" whose
//   fourth field has not that form has no token (Events::updateToken).
// - An "update" without a token that arrives while no propagation holds the
//   lock is applied at once, whole, holding the lock alone (after the asks
//   that hold it), so no ask sees it half done. While a propagation with a
//   token holds the lock, it is refused.
// - Once the owner is known to send tokens, an "update" without a token is
//   refused unless it comes in the owner's name: no other peer sets the
//   state. What the owner is comes from the answer to the registration,
//   given before any propagation of that owner reaches the representative,
//   so a token-less update racing the owner's first lock is refused either
//   way; a lock or update with a token in the owner's name shows it too. An
//   owner whose answer carries no incarnation sends no tokens, and its
//   token-less updates, and anyone's, are applied as they come.
// - The owner may ask for the digest of the values applied (StateDigest),
//   and repairs a representative whose values are not its own.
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

  // The representative's owner, whose name its events carry as sender.
  void setOwner(std::string ownerName);

  // Answers an owner's "lock", "unlock", "update" or "digest" event, sent
  // in sender's name: "" when done, Events::kRefused when refused, the
  // digest asked for. apply runs, under the lock, for an admitted update.
  // Nothing for any other keyword.
  std::optional<std::string> answerOwner(const Events::Event& event, const std::string& sender,
                                         const std::function<void()>& apply);
  // The same, in the owner's name.
  std::optional<std::string> answerOwner(const Events::Event& event, const std::function<void()>& apply);

  // An owner's "lock" with token: waits while anyone else holds the lock,
  // asks included, and takes it alone; false when token's propagation is or
  // becomes closed first.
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
  // carries ("incarnation|name|value|..."), holding the lock alone as the
  // representative's own hold, while it is being named and so cannot be
  // reached by any propagation. The answer tells whether the owner sends
  // tokens: it does when it answers an incarnation. No answer (the owner
  // was not reached) changes nothing.
  void applyRegistrationAnswer(const std::optional<std::string>& answer,
                               const std::function<void(const std::string&, const std::string&)>& apply);
  // Whether the owner is known to send tokens.
  bool ownerSendsTokens();
  // The digest of the values applied of stateNames (StateDigest).
  std::string digestOf(const std::vector<std::string>& stateNames);

  // The representative's hold while it answers an "ask", shared with the
  // other asks: waits while anything holds the lock alone (a lease that runs
  // out frees an owner's lock) or waits to hold it alone, unless this ask
  // waited through the hold alone that just ended; then holds it. Any thread
  // may let go of it; letting go of a lock no ask holds changes nothing.
  void lockShared();
  void unlockShared();

  // Held by an owner, by an ask or by the representative's own hold.
  bool isHeld();

  // Holds a StateLock shared for one "ask".
  class AskHold {
  public:
    explicit AskHold(StateLock& lockIn) : lock(lockIn) { lock.lockShared(); }
    ~AskHold() { lock.unlockShared(); }
    AskHold(const AskHold&) = delete;
    AskHold& operator=(const AskHold&) = delete;

  private:
    StateLock& lock;
  };

  // Who holds the lock alone. Own: the representative itself (a
  // registration's values, an update without a token).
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

  // Lets go of the representative's own hold when it ends.
  class OwnHold {
  public:
    explicit OwnHold(StateLock& lockIn) : lock(lockIn) {}
    ~OwnHold() { lock.unlockOwn(); }
    OwnHold(const OwnHold&) = delete;
    OwnHold& operator=(const OwnHold&) = delete;

  private:
    StateLock& lock;
  };

  // False, with a report, for a token that has not the form of one.
  bool acceptsToken(const std::string& token);
  // Whether an update without a token in sender's name may be applied;
  // says why not.
  bool admitsTokenless(const std::string& sender);
  // A lock or update with a token was taken in sender's name.
  void tokenTakenFrom(const std::string& sender);
  // Takes the lock alone as the representative's own hold once nothing else
  // holds it; with unlessOwned, gives up (false) when an owner holds it.
  bool takeOwn(bool unlessOwned);
  void unlockOwn();
  Closed* closedEntry(const std::string& token);
  bool isClosed(const std::string& token);
  void close(const std::string& token, bool seen);
  // Frees an owner's lock whose lease has run out, with a report.
  void expireIfDue();
  // Whether one that holds alone may take the lock now.
  bool freeForOneAlone() const;
  void take(Holder holder, const std::string& token);
  // Ends the hold of whoever holds the lock alone and wakes whom that lets in.
  void release();
  // Stops waiting to hold alone, with or without the lock; wakes the asks
  // that waited only behind this one.
  void stopWaitingAlone();
  // Writes this thread's waiting lines before it waits for the lock.
  void flushBeforeWaiting(std::unique_lock<std::mutex>& guard);
  // Waits on wake until ready() holds, re-checking the lease now and then.
  template <typename Ready>
  void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake, Ready ready);
  std::chrono::milliseconds lease() const;

  Now now;
  // Every field below is guarded by pMutex.
  std::mutex pMutex;
  // Asks wait on asksMayGo; owners and own holds on aloneMayGo.
  std::condition_variable asksMayGo;
  std::condition_variable aloneMayGo;
  Holder holder = Holder::None;
  std::string holderToken;
  Clock::time_point leaseEnd;
  // Asks holding the lock, and waiting for it.
  int asks = 0;
  int asksWaiting = 0;
  // Owners' locks and own holds waiting to hold it alone.
  int aloneWaiting = 0;
  // Counts the holds alone that ended; the asks waiting when one ends
  // (asksOwed of them) come in before anyone holds it alone again.
  unsigned long aloneHoldsEnded = 0;
  int asksOwed = 0;
  // The latest closed propagations, oldest first, each token once: a late
  // "lock" comes within a few call timeouts of its "unlock".
  std::deque<Closed> closed;
  std::string name;
  std::string owner;
  // Whether owner is known to send tokens.
  bool tokensFromOwner = false;
  std::optional<std::chrono::milliseconds> configuredLease;
  std::function<void(const std::string&)> onMissed;
  // Guarded by pMutex; at most kValuesKept names.
  std::map<std::string, std::string> appliedValues;
  // The states the owner last asked the digest of: when appliedValues is
  // full, a new state takes the place of one of others, so that states a
  // peer made up cannot keep out the owner's.
  std::vector<std::string> ownersStates;
  void remember(const std::string& stateName, const std::string& value);
};

}  // namespace tavrin
