#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LastingFailure.h"

namespace tavrin {

class Actor;
class CallFanout;
class StateFile;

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
// for its own update mutex. The calls of a propagation to representatives on
// other platforms are made from threads of the owner's own (CallFanout),
// while the thread that holds the update mutex waits for them: the order
// stands, and no owner's calls wait for another owner's threads. The
// missed-state path (catchUp, the repairs) holds the update mutex only to
// read and settle what is owed, never across a call.
//
// Faults. Each propagation has a token of its own for each representative,
// carried by its events (see StateLock for what a representative makes of
// it): the owner's incarnation, a counter and a part that no peer can
// foresee, so that no peer can name a lock before it is sent. HeldLocks
// knows the locks on their way or held, and unlocks them when the platform
// ends. A representative that does not answer a "lock" or an "update" (it is
// gone, frozen or slow past the call timeout), or refuses one, costs that one
// call: it gets no more synchronous calls in this propagation, a one-way
// "unlock" closes the propagation for it, and the others' propagation goes
// on. A phase waits for its answers one call timeout at most, whatever the
// number of silent representatives (their calls are all out at once), and
// goes on without those still out; one whose calls get no answer is left out
// of the propagations that follow (it is owed their values) until the
// repairs find it answering, so it costs a call timeout once, not in every
// propagation. The values it missed are delivered again later, in a
// propagation of their own: every retry period it is asked, without the
// update mutex, whether it answers, and once it does it is repaired at
// once, outside the update mutex too, with only the values it is owed (a
// value propagated meanwhile is owed again, so the newer one wins); all
// those owed are asked together, from threads of the repairs' own, so one
// that does not answer delays no other; the update texts carry whole
// values, so a value delivered twice is harmless. The one-way "unlock" goes
// only where the lock may have arrived.
//
// Calls that keep failing are reported when that starts, now and then while
// it lasts and when it ends (LastingFailure), not at every attempt: only a
// representative's first failed call is reported as every message's is. One
// that gets no answer through is dropped, with a line, once its calls have
// failed for longer than the drop bound, or once its name or object is
// shown gone at least a retry period after its first failure (one that
// registered a moment ago may not be bound yet); it is added again when it
// registers again. One that answers, if only to refuse, is never dropped. A
// representative that registers, or registers again, receives the current
// value of every state the owner has propagated.
//
// Forged state. A peer may set a representative's state behind its owner's
// back (an update in the owner's name, or with a token it learnt). So every
// retry period the repairs also ask each representative that is owed
// nothing for the digest of its values of the owner's states (StateDigest),
// without the update mutex, and one whose digest is not the owner's is owed
// them all and repaired at once: within two retry periods of the forgery. A
// representative that answers no digest (an older build, a peer written
// elsewhere) is not compared, and one that does not answer is left to the
// propagations to find out: the question changes nothing and reports
// nothing.
//
// Kept state. With a state directory (StateDirectory) the latest values
// are also written to the owner's file (StateFile) in each propagation,
// after the updates and before the unlock phase: a change is on disk before
// any representative is unlocked and before the owner acknowledges it. An
// owner started again begins from that file (restore).
class Registrations {
public:
  // When the owner applies a propagated value to its own state.
  enum class OwnUpdate {
    BeforeEachUpdate,   // a role: before each representative's update, so once per
                        // representative and not at all without one
    OnceAfterTheLocks,  // the coordinator: once, after every lock and before the first update
  };

  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // owner makes the calls; updateMutex is the owner's, which the repairs
  // take; kind names the representatives in the progress lines ("RR's",
  // "CR's"); now paces the repairs (tests pass a clock of their own).
  Registrations(Actor& owner, std::mutex& updateMutex, std::string kind, Now now = &Clock::now);

  // Called, under the update mutex, with the platform of each
  // representative of another platform that is dropped: the owner lets go
  // of what else it keeps of that platform (a role, its members).
  using Dropped = std::function<void(const std::string& platform)>;
  void onDrop(Dropped dropped) { droppedPlatform = std::move(dropped); }
  ~Registrations();

  // The name under which a representative is kept: its own where it is
  // called by name, its own at its platform where it registered from
  // another platform with a reference (the representatives of one role on
  // several platforms share one type-form name).
  static std::string keyOf(const std::string& name, const std::string& platform);

  // Adds name once; a repeated name keeps its one entry, so a propagation
  // never locks the same representative twice. The empty name and the
  // owner's own name are refused with a message on standard error: either
  // would make the owner's propagation wait for itself or for no one. So is
  // a name longer than a UAN, which no peer may make the owner keep.
  bool add(const std::string& name);
  // Adds the representative name of platform, called through reference,
  // under keyOf(name, platform); one registering again (its platform
  // restarted) replaces the reference. A reference that is not one is
  // refused with a message. Without a platform or a reference, add(name).
  bool add(const std::string& name, const std::string& platform, const std::string& reference);
  const std::vector<std::string>& names() const { return names_; }

  // Answers a registered representative's registration with the
  // incarnation, followed by the current value of every state propagated so
  // far ("name|value" pairs), which it applies itself. A representative
  // registers while it is being named, before its name is bound, so one on
  // another platform cannot be called yet; it is not, and it counts as up to
  // date. One on this platform can, and is sent the values in a propagation
  // of its own, so no later propagation can overtake them; the answer then
  // carries them only when that failed.
  std::string welcome(const std::string& name);

  // Runs one propagation of stateName = value: "lock" to every
  // representative, then the updates, then "unlock" to every one, each a
  // synchronous call. Each of the three phases sends its calls in
  // registration order without waiting for one answer before the next call
  // (a representative on this platform is called in this thread, one on
  // another platform from one of the fanout's), and ends when every answer
  // is in, or one call timeout after it began. One whose calls get no answer
  // is not called, and is owed the value. The caller holds the update mutex
  // throughout. The owner keeps the
  // latest value of each state that it applied to itself (a role with no
  // representative applies none) for representatives that register later, and
  // a peer may name any state: a state name longer than kLongestStateName,
  // or a new one past kMostStates, is refused with a line, and nothing is
  // propagated.
  static constexpr std::size_t kLongestStateName = 64;
  static constexpr std::size_t kMostStates = 64;
  // Representatives an owner keeps at most (one per type and platform, or
  // per numbered name): a registration beyond is refused, with one line
  // until one is dropped.
  static constexpr std::size_t kMostRegistrations = 4096;
  void propagate(const std::string& stateName, const std::string& value, OwnUpdate when,
                 const std::function<void()>& applyToOwner);

  // Once the owner has its name: with a state directory, the owner starts
  // from the values kept in its file at the start (applyToOwner once for
  // each, and the representatives that register receive them), and keeps
  // its state there from now on. The caller holds the update mutex.
  using ApplyValue = std::function<void(const std::string& stateName, const std::string& value)>;
  void restore(const ApplyValue& applyToOwner);

  // Identifies this owner until its process ends: a representative that
  // registered with another incarnation must register again.
  const std::string& incarnation() const { return incarnation_; }
  // The answer to a representative that asks for the incarnation: the
  // token, followed by Events::kUnregistered when name (if given) is not
  // registered, so that one dropped while it could not be reached registers
  // again. Takes no lock that a propagation holds. With a reference, one
  // kept with another reference counts as not registered: its registration
  // was taken over, and it registers again.
  std::string incarnationFor(const std::string& name, const std::string& reference = "");
  // Whether a registration of name of platform with reference may replace
  // the one kept under keyOf(name, platform) with another reference: only
  // when the kept reference does not answer, which it is asked (a call)
  // without the update mutex, which the caller must not hold. Refused with
  // a line; a replacement is said.
  bool mayReplace(const std::string& name, const std::string& platform, const std::string& reference);
  // A registered representative says it missed a propagation: when it is
  // owed values, the repairs deliver them (only those) soon, at most once
  // per retry period however often it says so; one owed nothing is sent
  // nothing. The answer is incarnationFor(name). The caller holds the
  // update mutex, which no call is made under.
  std::string catchUp(const std::string& name);

  // How long a representative may fail to answer before it is dropped; by
  // default the configuration's. Set before the first propagation.
  void setDropBound(std::chrono::milliseconds bound);
  // How long a phase waits for its answers; by default the configuration's
  // call timeout. Set before the first propagation.
  void setCallTimeout(std::chrono::milliseconds timeout);

  // Whether a representative whose calls fail is dropped now: its calls got
  // no answer (one that answers, if only to refuse, is alive) and either its
  // name or object was shown gone at least a retry period after the failure
  // began, or the failure has lasted longer than the bound.
  static bool drops(bool answered, bool gone, LastingFailure::Clock::duration lasted,
                    std::chrono::milliseconds retryPeriod, std::chrono::milliseconds bound);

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
  // A representative whose calls fail: the reports, and what the last
  // attempt showed.
  struct Failure {
    LastingFailure report;
    bool answered = false;
    bool gone = false;
  };

  // What one call of a propagation came to.
  struct Reach {
    bool taken = false;
    // The event may have reached the representative (it answered, or the
    // call failed while or after the representative got it).
    bool mayHaveArrived = false;
  };

  // One phase of a propagation: callFor(i), in this thread and in
  // registration order, gives the call to the i-th representative, or none;
  // returns what each came to once every call has returned, or once the
  // call timeout has passed: a call still out then is counted as failed
  // (it may have arrived), one not yet made is not made.
  using Call = std::function<Reach()>;
  std::vector<Reach> callPhase(const std::function<Call(std::size_t)>& callFor);
  // Where name is called: by that name, or through the reference that a
  // representative of another platform registered with.
  struct Address {
    std::string name;
    std::string reference;
  };
  std::string nextToken();
  // Whether stateName is one this owner keeps, or may keep; says why not.
  bool keeps(const std::string& stateName) const;
  void remember(const std::string& stateName, const std::string& value);
  // Writes the current values to the owner's file, if it keeps one; a write
  // that fails is reported, and the propagation goes on.
  void keepCurrent();
  // A propagation of values to one representative, silent on standard
  // output; false (after closing it) when the representative did not take
  // all of it. The calls to name go to address, read under the update
  // mutex, so that they need not hold it.
  bool deliverTo(const std::string& name, const Address& address, const Values& values);
  // The "lock" of token to name, held (HeldLocks) while it may have arrived
  // and its unlock is not out.
  Reach lock(const std::string& name, const Address& address, const std::string& token);
  // Its synchronous "unlock"; one way (giveUp) when that call fails.
  bool unlock(const std::string& name, const Address& address, const std::string& token);
  // Whether name's calls are failing: its calls fail as every message's do
  // (reported) until then, and silently from then on, the failure reported
  // as it lasts.
  bool failing(const std::string& name) const;
  // Whether name's calls get no answer at all (one that refuses answers).
  bool silent(const std::string& name) const;
  // One call of a propagation, reported unless failing(name); a failure is
  // counted.
  Reach reach(const std::string& name, const Address& address, const std::string& event);
  Address addressOf(const std::string& name) const;
  void failed(const std::string& name, const std::string& reason, bool answered, bool gone);
  // The failure of name, if any, ends as outcome says.
  void recovered(const std::string& name, const std::string& outcome);
  void giveUp(const Address& address, const std::string& token);
  void missed(const std::string& name, const std::string& stateName);
  // Lets go of everything kept of name but its failure.
  void forget(const std::string& name);
  // Drops every representative that drops() says to, but one that the
  // repairs are asking.
  void dropFailed();
  void scheduleRepairs();
  // Whether the repairs have digests to compare: there are representatives
  // and states.
  bool comparesDigests() const;
  void repairLoop();
  // Asks name for its digest, unless it is owed state (the repairs see to
  // it), silent, or asked already.
  void compareSoon(const std::string& name);
  // On a thread of repairFanout: compares name's digest of stateNames with
  // the owner's, and has name repaired when they differ, unless a value
  // was set since the question (valuesSet was version then).
  void compare(const std::string& name, const Address& address, const std::vector<std::string>& stateNames,
               unsigned long long version);
  // The owner's digest of its values of stateNames.
  std::string digestOf(const std::vector<std::string>& stateNames) const;
  // Starts the repair of name, owed state, unless one is under way or began
  // within the retry period.
  void repairSoon(const std::string& name);
  // Asks name, which is owed state, whether it answers, and repairs it at
  // once when it does; on a thread of repairFanout, without the update
  // mutex but to read and settle what is owed.
  void repair(const std::string& name, const Address& address);
  std::chrono::milliseconds retryPeriod() const;
  std::chrono::milliseconds dropBound() const;
  std::chrono::milliseconds callTimeout() const;

  Actor& owner;
  std::mutex& updateMutex;
  const std::string kind;
  const std::string incarnation_;
  const Now now;
  std::atomic<unsigned long long> sequence{0};
  // names_, current, missing, failures, addresses, repairing and the
  // configured bounds are guarded by updateMutex; failures also by
  // pFailuresMutex, since calls run on several threads at once, some of them
  // (a call a phase went on without, a repair's) after the update mutex is
  // let go. Those calls are handed the addresses they need.
  std::vector<std::string> names_;
  // The latest value of each state propagated, in the order first seen.
  Values current;
  // How many times each state was set: a repair that delivered a value
  // set again meanwhile may have overwritten the newer one.
  std::map<std::string, unsigned long long> changes;
  // The state names each representative has not taken yet.
  std::map<std::string, std::set<std::string>> missing;
  std::map<std::string, Failure> failures;
  // A leaf lock (before pNamesMutex where both are held), never held across
  // a call.
  mutable std::mutex pFailuresMutex;
  // The representatives of other platforms, by the name they are kept under.
  std::map<std::string, Address> addresses;
  bool repairing = false;
  std::optional<std::chrono::milliseconds> configuredDropBound;
  std::optional<std::chrono::milliseconds> configuredCallTimeout;
  // The names of names_, for incarnationFor; a leaf lock, taken under
  // updateMutex where names_ changes.
  std::mutex pNamesMutex;
  // With the reference each was registered with, "" for one called by name.
  std::map<std::string, std::string> registered;
  // The representatives whose repair is under way (asked whether they
  // answer, or being repaired), and when each repair last began; guarded by
  // updateMutex.
  std::set<std::string> asking;
  std::map<std::string, Clock::time_point> lastAsked;
  // The representatives asked for their digest, and how many values were
  // set so far; guarded by updateMutex.
  std::set<std::string> comparing;
  unsigned long long valuesSet = 0;
  // The calls of a phase to representatives on other platforms.
  const std::unique_ptr<CallFanout> fanout;
  // The owner's file once restored from, when it keeps one; guarded by
  // updateMutex.
  std::unique_ptr<StateFile> kept;
  // The repairs' own, used without the update mutex, so apart from the
  // propagations'.
  const std::unique_ptr<CallFanout> repairFanout;
  Dropped droppedPlatform;
  // Whether the registration that found the owner full has been said;
  // guarded by updateMutex.
  bool fullSaid = false;
};

}  // namespace tavrin
