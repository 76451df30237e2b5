/*
 * Lets either one propagation or own hold, or else any number of asks together, hold a
 * representative's state. A hold is only data (holder, holderToken, asks) guarded by pMutex, not
 * the mutex itself, so it can begin on one thread and end on another. answerOwner sorts an owner's
 * events into lockFor, applyUpdate, unlockFor and digestOf, while lockShared and unlockShared
 * bracket an ask. Waiters sleep in waitUntil, and release picks which kind to wake. No timer runs:
 * a lease ends when some call reaches expireIfDue.
 */
#include "StateLock.h"

#include <algorithm>

#include "CoordinationEvents.h"
#include "Output.h"
#include "PlatformCounters.h"
#include "PlatformSettings.h"
#include "StateDigest.h"

namespace tavrin {

namespace {

// How many closed propagations are remembered.
constexpr std::size_t kClosedKept = 1024;
// How often a waiter looks at the lease again, whatever the clock says.
constexpr std::chrono::milliseconds kWaitSlice{20};
// How many state names the status remembers values of.
constexpr std::size_t kValuesKept = 64;

}  // namespace

StateLock::StateLock(Now now) : now(std::move(now)) {}

void StateLock::setHolderName(std::string value) {
  std::lock_guard<std::mutex> guard(pMutex);
  name = std::move(value);
}

void StateLock::setLease(std::chrono::milliseconds value) {
  std::lock_guard<std::mutex> guard(pMutex);
  configuredLease = value;
}

void StateLock::setOnMissed(std::function<void(const std::string&)> value) {
  std::lock_guard<std::mutex> guard(pMutex);
  onMissed = std::move(value);
}

// Reads configuredLease without locking, so callers hold pMutex. A new lease counts from the next
// take or renewal, as leaseEnd is already fixed for a running hold.
std::chrono::milliseconds StateLock::lease() const {
  if (configuredLease) return *configuredLease;
  return std::chrono::milliseconds(PlatformSettings::configuration().getLockLeaseMs());
}

void StateLock::setOwner(std::string ownerName) {
  std::lock_guard<std::mutex> guard(pMutex);
  owner = std::move(ownerName);
}

std::optional<std::string> StateLock::answerOwner(const Events::Event& event,
                                                  const std::function<void()>& apply) {
  std::string ownerName;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    ownerName = owner;
  }
  return answerOwner(event, ownerName, apply);
}

std::optional<std::string> StateLock::answerOwner(const Events::Event& event, const std::string& sender,
                                                  const std::function<void()>& apply) {
  if (event.is(Events::kLock)) {
    const std::string& token = CoordinationEvents::token(event);
    if (!lockFor(token)) return Events::kRefused;
    // Learned only after the lock was taken, so a refused event teaches nothing about the owner.
    if (!token.empty()) tokenTakenFrom(sender);
    return "";
  }
  if (event.is(Events::kUnlock)) return unlockFor(CoordinationEvents::token(event)) ? "" : Events::kRefused;
  if (event.is(Events::kUpdate)) {
    const CoordinationEvents::Update update = CoordinationEvents::update(event);
    if (update.token.empty() && !admitsTokenless(sender)) return Events::kRefused;
    if (!applyUpdate(update.token, apply)) return Events::kRefused;
    remember(update.name, update.value);
    if (!update.token.empty()) tokenTakenFrom(sender);
    return "";
  }
  if (event.is(Events::kDigest)) return digestOf(CoordinationEvents::digest(event).stateNames);
  return std::nullopt;
}

bool StateLock::admitsTokenless(const std::string& sender) {
  std::string holderName;
  std::string ownerName;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    if (!tokensFromOwner || sender == owner) return true;
    holderName = name;
    ownerName = owner;
  }
  Output::error(holderName + " refuses an update without a token from \"" + Output::excerpt(sender) +
                "\": its owner " + ownerName + " sends tokens.");
  return false;
}

void StateLock::tokenTakenFrom(const std::string& sender) {
  std::lock_guard<std::mutex> guard(pMutex);
  // The empty check keeps an empty sender from matching an owner that has not been set yet.
  if (!owner.empty() && sender == owner) tokensFromOwner = true;
}

bool StateLock::ownerSendsTokens() {
  std::lock_guard<std::mutex> guard(pMutex);
  return tokensFromOwner;
}

std::string StateLock::digestOf(const std::vector<std::string>& stateNames) {
  std::lock_guard<std::mutex> guard(pMutex);
  // A list of more than kValuesKept names is still digested but not kept. remember relies on that
  // bound to find room for each of the owner's states.
  if (stateNames.size() <= kValuesKept) ownersStates = stateNames;
  return StateDigest::of(stateNames, [&](const std::string& stateName) -> std::optional<std::string> {
    const auto applied = appliedValues.find(stateName);
    if (applied == appliedValues.end()) return std::nullopt;
    return applied->second;
  });
}

bool StateLock::lockFor(const std::string& token) {
  // Comes before pMutex is taken, because acceptsToken locks it itself to read the name and
  // std::mutex cannot be locked twice by one thread.
  if (!acceptsToken(token)) return false;
  std::unique_lock<std::mutex> guard(pMutex);
  // A lease that ran out is not renewed by the same lock again.
  expireIfDue();
  if (!token.empty() && holder == Holder::Owner && holderToken == token) {
    // The same propagation's lock again: it holds it already.
    leaseEnd = now() + lease();
    return true;
  }
  if (!freeForOneAlone()) {
    flushBeforeWaiting(guard);
    PlatformCounters::lockWaited();
  }
  ++aloneWaiting;
  waitUntil(guard, aloneMayGo, [&] { return freeForOneAlone() || isClosed(token); });
  // Closed wins when the lock is free and the propagation is closed at once, so a lock that comes
  // after its unlock does not take hold.
  const bool givenUp = isClosed(token);
  // Taken before stopWaitingAlone, which would otherwise see a free lock and wake the asks.
  if (!givenUp) take(Holder::Owner, token);
  stopWaitingAlone();
  if (!givenUp) return true;
  if (onMissed) onMissed(token);
  const std::string holderName = name;
  guard.unlock();
  Output::error(holderName + " refuses a lock whose propagation was given up.");
  return false;
}

bool StateLock::unlockFor(const std::string& token) {
  if (!acceptsToken(token)) return false;
  // Lines made under the lock are out before another thread may take it.
  Output::flush();
  std::lock_guard<std::mutex> guard(pMutex);
  // The holder is compared as well as the token, since an own hold and a free lock also have an
  // empty holderToken.
  const bool held = holder == Holder::Owner && holderToken == token;
  close(token, held);
  if (held) {
    release();
  } else if (aloneWaiting > 0) {
    // A lock of this propagation may be waiting: it is refused now.
    aloneMayGo.notify_all();
  }
  return true;
}

bool StateLock::admitsUpdate(const std::string& token) {
  if (!acceptsToken(token)) return false;
  std::string holderName;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    expireIfDue();
    if (holder == Holder::Owner && holderToken == token) {
      leaseEnd = now() + lease();
      return true;
    }
    holderName = name;
  }
  Output::error(holderName + " refuses an update of a propagation that does not hold its lock.");
  return false;
}

bool StateLock::applyUpdate(const std::string& token, const std::function<void()>& apply) {
  // With an owner holding the lock takeOwn returns false, and admitsUpdate decides: the empty
  // token matches an owner that locked without one, and is refused under an owner that has a
  // token.
  if (token.empty() && takeOwn(true)) {
    const OwnHold hold(*this);
    apply();
    return true;
  }
  if (!admitsUpdate(token)) return false;
  apply();
  return true;
}

bool StateLock::takeOwn(bool unlessOwned) {
  std::unique_lock<std::mutex> guard(pMutex);
  expireIfDue();
  // Asked again on every wake, so a token-less update gives up as soon as an owner gets in ahead
  // of it instead of waiting that hold out.
  const auto owned = [&] { return unlessOwned && holder == Holder::Owner; };
  if (owned()) return false;
  if (!freeForOneAlone()) flushBeforeWaiting(guard);
  ++aloneWaiting;
  waitUntil(guard, aloneMayGo, [&] { return freeForOneAlone() || owned(); });
  const bool taken = !owned();
  if (taken) take(Holder::Own, "");
  stopWaitingAlone();
  return taken;
}

void StateLock::unlockOwn() {
  // As in unlockFor.
  Output::flush();
  std::lock_guard<std::mutex> guard(pMutex);
  if (holder == Holder::Own) release();
}

void StateLock::lockShared() {
  std::unique_lock<std::mutex> guard(pMutex);
  expireIfDue();
  if (holder == Holder::None && aloneWaiting == 0) {
    ++asks;
    return;
  }
  flushBeforeWaiting(guard);
  ++asksWaiting;
  // Read only after flushBeforeWaiting, which lets go of pMutex for a while; a hold that ended in
  // that gap did not count this ask in asksOwed.
  const unsigned long endedBefore = aloneHoldsEnded;
  // An ask that waited through a hold alone comes in before the next one.
  const auto owed = [&] { return aloneHoldsEnded != endedBefore; };
  waitUntil(guard, asksMayGo, [&] { return holder == Holder::None && (aloneWaiting == 0 || owed()); });
  --asksWaiting;
  // Each owed ask pays off its own share. If two asks wait when a hold ends, asksOwed is 2, and
  // freeForOneAlone stays false until both have come in and left.
  if (owed()) --asksOwed;
  ++asks;
}

void StateLock::unlockShared() {
  // Lines made under the lock are out before one that holds it alone may
  // take it; other asks do not wait for them.
  Output::flush();
  std::lock_guard<std::mutex> guard(pMutex);
  if (asks == 0) return;
  --asks;
  if (asks == 0 && aloneWaiting > 0) aloneMayGo.notify_all();
}

void StateLock::applyRegistrationAnswer(
    const std::optional<std::string>& answer,
    const std::function<void(const std::string&, const std::string&)>& apply) {
  if (!answer) return;
  const CoordinationEvents::Welcome welcome = CoordinationEvents::welcome(*answer);
  {
    // Known before any propagation of this owner can reach the
    // representative, so no update's order decides it; the latest answer
    // holds (an owner restarted as one that sends no tokens is believed).
    std::lock_guard<std::mutex> guard(pMutex);
    tokensFromOwner = !welcome.incarnation.empty();
  }
  if (welcome.values.empty()) return;
  // Without unlessOwned this waits out an owner's hold too, so it returns only with the lock taken
  // and the result needs no check.
  takeOwn(false);
  const OwnHold hold(*this);
  for (const auto& [name, value] : welcome.values) {
    apply(name, value);
    // Works during the hold because the hold does not keep pMutex locked, which remember takes.
    remember(name, value);
  }
}

bool StateLock::isHeld() {
  std::lock_guard<std::mutex> guard(pMutex);
  expireIfDue();
  return holder != Holder::None || asks > 0;
}

bool StateLock::acceptsToken(const std::string& token) {
  if (token.empty() || Events::isToken(token)) return true;
  std::string holderName;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    holderName = name;
  }
  Output::error(holderName + " refuses a malformed token \"" + Output::excerpt(token) + "\".");
  return false;
}

// The pointer leads into closed, so it is good only while pMutex stays held and the entry is not
// dropped.
StateLock::Closed* StateLock::closedEntry(const std::string& token) {
  const auto entry =
      std::find_if(closed.begin(), closed.end(), [&](const Closed& c) { return c.token == token; });
  return entry == closed.end() ? nullptr : &*entry;
}

bool StateLock::isClosed(const std::string& token) {
  if (token.empty()) return false;
  const Closed* entry = closedEntry(token);
  return entry != nullptr && (entry->seen || now() < entry->forgetAt);
}

// seen turns true but never back. An unlock that comes first stores false, so a lock within one
// lease is refused and a later one is taken; that lock's own unlock then makes the entry last
// until newer ones push it out.
void StateLock::close(const std::string& token, bool seen) {
  // An owner that sends no token has nothing to close.
  if (token.empty()) return;
  if (Closed* entry = closedEntry(token)) {
    if (seen) entry->seen = true;
    if (!entry->seen) entry->forgetAt = now() + lease();
    return;
  }
  closed.push_back(Closed{token, seen, now() + lease()});
  // The 1025th token drops the oldest, whose propagation then no longer counts as closed.
  if (closed.size() > kClosedKept) closed.pop_front();
}

void StateLock::expireIfDue() {
  // Only an owner's hold runs out; take sets leaseEnd for an own hold too, but it has no effect
  // there.
  if (holder != Holder::Owner || now() < leaseEnd) return;
  PlatformCounters::leaseExpired();
  Output::error(name + " lets go of a lock that saw no update or unlock for " +
                std::to_string(lease().count()) + " ms.");
  // Copied because release clears holderToken before onMissed needs it.
  const std::string expired = holderToken;
  close(holderToken, true);
  release();
  if (onMissed) onMissed(expired);
}

bool StateLock::freeForOneAlone() const { return holder == Holder::None && asks == 0 && asksOwed == 0; }

void StateLock::take(Holder newHolder, const std::string& token) {
  holder = newHolder;
  holderToken = token;
  leaseEnd = now() + lease();
}

void StateLock::release() {
  holder = Holder::None;
  holderToken.clear();
  ++aloneHoldsEnded;
  // Assigned rather than added to: no hold alone can begin while asksOwed is above 0, so it is 0
  // again by the time another one ends.
  asksOwed = asksWaiting;
  // Those waiting to hold alone are not woken here when asks wait; unlockShared wakes them when
  // the last ask leaves.
  if (asksWaiting > 0) {
    asksMayGo.notify_all();
  } else if (aloneWaiting > 0) {
    aloneMayGo.notify_all();
  }
}

void StateLock::stopWaitingAlone() {
  --aloneWaiting;
  // Matters when a lock was refused while waiting: asks queued only behind it have no release
  // coming to wake them.
  if (aloneWaiting == 0 && asksWaiting > 0 && holder == Holder::None) asksMayGo.notify_all();
}

template <typename Ready>
void StateLock::waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake, Ready ready) {
  // A lease running out notifies nobody, so the wait is cut into slices and each round checks the
  // lease before ready.
  for (;;) {
    expireIfDue();
    if (ready()) return;
    wake.wait_for(guard, kWaitSlice);
  }
}

// pMutex is free during the write, so whatever the caller had checked before may have changed;
// callers test again in waitUntil.
void StateLock::flushBeforeWaiting(std::unique_lock<std::mutex>& guard) {
  // Other threads print while this one waits: what it made before is out
  // first (as Output::LockGuard does).
  guard.unlock();
  Output::writeNow();
  guard.lock();
}

void StateLock::remember(const std::string& stateName, const std::string& value) {
  std::lock_guard<std::mutex> guard(pMutex);
  // A known name is overwritten in place and needs no room. For a new one of the owner's states
  // there is always an entry to drop: ownersStates has at most 64 names, this one included, so at
  // most 63 of the 64 kept entries can be the owner's. A name outside that list is not kept when
  // all 64 are.
  if (appliedValues.size() >= kValuesKept && appliedValues.count(stateName) == 0) {
    const auto other = std::find_if(appliedValues.begin(), appliedValues.end(), [&](const auto& applied) {
      return std::find(ownersStates.begin(), ownersStates.end(), applied.first) == ownersStates.end();
    });
    if (other == appliedValues.end()) return;
    appliedValues.erase(other);
  }
  appliedValues[stateName] = value;
}

StateLock::Standing StateLock::standing() {
  std::lock_guard<std::mutex> guard(pMutex);
  expireIfDue();
  Standing found;
  // Asks hold it together, for the representative itself.
  found.holder = holder == Holder::None && asks > 0 ? Holder::Own : holder;
  found.token = holderToken;
  // The clock is read again after expireIfDue and may have passed leaseEnd since, hence the floor
  // of 0.
  if (holder == Holder::Owner)
    found.leaseLeft = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(leaseEnd - now()));
  found.values = appliedValues;
  return found;
}

}  // namespace tavrin
