/*
 * Implements a lock held either by an owner's propagation, known by its token, or by a local ask.
 * answerOwner maps the owner's events to lockFor, admitsUpdate and unlockFor, while lock and
 * unlock serve asks. pMutex guards the bookkeeping only briefly; the hold itself is the holder
 * field, so a different thread may end it. An owner's hold also ends when its lease runs out,
 * which is noticed by the next call that checks.
 */
#include "StateLock.h"

#include <algorithm>

#include "OrvelPlatform.h"
#include "Output.h"
#include "PlatformCounters.h"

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

// Reads configuredLease without locking, so the caller must hold pMutex.
std::chrono::milliseconds StateLock::lease() const {
  if (configuredLease) return *configuredLease;
  return std::chrono::milliseconds(OrvelPlatform::configuration().getLockLeaseMs());
}

std::optional<std::string> StateLock::answerOwner(const Events::Event& event,
                                                  const std::function<void()>& applyUpdate) {
  if (event.is(Events::kLock)) return lockFor(event.field(1)) ? "" : Events::kRefused;
  if (event.is(Events::kUnlock)) {
    unlockFor(event.field(1));
    return "";
  }
  if (event.is(Events::kUpdate)) {
    // Admission comes first, so a refused update neither changes the state nor appears in the
    // remembered values.
    if (!admitsUpdate(event.field(3))) return Events::kRefused;
    applyUpdate();
    remember(event.field(1), event.field(2));
    return "";
  }
  // Leaves other events to the caller.
  return std::nullopt;
}

bool StateLock::lockFor(const std::string& token) {
  std::unique_lock<std::mutex> guard(pMutex);
  if (holder != Holder::None) flushBeforeWaiting(guard);
  if (!token.empty() && holder == Holder::Owner && holderToken == token) {
    // The same propagation's lock again: it holds it already.
    leaseEnd = now() + lease();
    return true;
  }
  if (holder != Holder::None) PlatformCounters::lockWaited();
  // A waiting lock also ends when its own token is closed, so a propagation given up meanwhile
  // does not stay queued.
  waitUntil(guard, [&] { return holder == Holder::None || isClosed(token); });
  // Checked even when the lock is free: if the unlock of "9f3a.7" overtakes its lock, taking it
  // now would block others until the lease ends.
  if (isClosed(token)) {
    Output::error(name + " refuses a lock whose propagation was given up.");
    return false;
  }
  take(Holder::Owner, token);
  return true;
}

void StateLock::unlockFor(const std::string& token) {
  // Lines made under the lock are out before another thread may take it.
  Output::flush();
  {
    std::lock_guard<std::mutex> guard(pMutex);
    // Closes the token even if it holds nothing; the test below keeps a stale unlock from ending
    // another propagation's hold.
    close(token);
    if (holder == Holder::Owner && holderToken == token) release();
  }
  // Needed even when nothing was released, since closing the token can end a wait in lockFor.
  changed.notify_all();
}

bool StateLock::admitsUpdate(const std::string& token) {
  std::lock_guard<std::mutex> guard(pMutex);
  // An overdue lease is ended first, so a late update cannot renew it.
  expireIfDue();
  if (holder == Holder::Owner && holderToken == token) {
    leaseEnd = now() + lease();
    return true;
  }
  Output::error(name + " refuses an update of a propagation that does not hold its lock.");
  return false;
}

void StateLock::lock() {
  std::unique_lock<std::mutex> guard(pMutex);
  if (holder != Holder::None) flushBeforeWaiting(guard);
  if (holder != Holder::None) PlatformCounters::lockWaited();
  waitUntil(guard, [this] { return holder == Holder::None; });
  // An ask's hold does not expire; it lasts until unlock.
  take(Holder::Ask, "");
}

void StateLock::unlock() {
  // As in unlockFor.
  Output::flush();
  {
    std::lock_guard<std::mutex> guard(pMutex);
    if (holder == Holder::Ask) release();
  }
  changed.notify_all();
}

void StateLock::applyRegistrationAnswer(
    const std::string& answer,
    const std::function<void(const std::string&, const std::string&)>& apply) {
  const Events::Event fields = Events::read(answer);
  // Needs the incarnation and at least one pair: "9f3a|resource|free" has three fields and applies
  // one value. A name left without a value is skipped by the loop.
  if (fields.size() < 3) return;
  lock();
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    apply(fields.field(i), fields.field(i + 1));
    remember(fields.field(i), fields.field(i + 1));
  }
  unlock();
}

bool StateLock::isHeld() {
  std::lock_guard<std::mutex> guard(pMutex);
  expireIfDue();
  return holder != Holder::None;
}

bool StateLock::isClosed(const std::string& token) const {
  return !token.empty() && closed.count(token) > 0;
}

void StateLock::close(const std::string& token) {
  // An owner that sends no token has nothing to close.
  if (token.empty() || !closed.insert(token).second) return;
  closedOrder.push_back(token);
  // The 1025th closed token pushes out the oldest.
  if (closedOrder.size() > kClosedKept) {
    closed.erase(closedOrder.front());
    closedOrder.pop_front();
  }
}

void StateLock::expireIfDue() {
  if (holder != Holder::Owner || now() < leaseEnd) return;
  PlatformCounters::leaseExpired();
  Output::error(name + " lets go of a lock that saw no update or unlock for " +
                std::to_string(lease().count()) + " ms.");
  // Must precede release, which clears holderToken. Closing it makes the propagation's later locks
  // refused as well.
  close(holderToken);
  release();
  changed.notify_all();
}

void StateLock::take(Holder newHolder, const std::string& token) {
  holder = newHolder;
  holderToken = token;
  leaseEnd = now() + lease();
}

void StateLock::release() {
  holder = Holder::None;
  holderToken.clear();
}

// Runs ready under pMutex, which wait_for gives up while sleeping. Expiry comes first so that an
// overdue hold is gone before ready looks.
template <typename Ready>
void StateLock::waitUntil(std::unique_lock<std::mutex>& guard, Ready ready) {
  for (;;) {
    expireIfDue();
    if (ready()) return;
    changed.wait_for(guard, kWaitSlice);
  }
}

// The holder may change while pMutex is free, so callers must test it again.
void StateLock::flushBeforeWaiting(std::unique_lock<std::mutex>& guard) {
  // Other threads print while this one waits: what it made before is out
  // first (as Output::LockGuard does).
  guard.unlock();
  Output::flush();
  guard.lock();
}

void StateLock::remember(const std::string& stateName, const std::string& value) {
  std::lock_guard<std::mutex> guard(pMutex);
  // Once 64 names are kept, new ones are dropped while known ones still get their latest value.
  if (appliedValues.size() < kValuesKept || appliedValues.count(stateName) > 0)
    appliedValues[stateName] = value;
}

StateLock::Standing StateLock::standing() {
  std::lock_guard<std::mutex> guard(pMutex);
  expireIfDue();
  Standing found;
  found.holder = holder;
  found.token = holderToken;
  // The clock is read again after the expiry check and may have passed leaseEnd, so the remainder
  // is held at zero.
  if (holder == Holder::Owner)
    found.leaseLeft = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(leaseEnd - now()));
  found.values = appliedValues;
  return found;
}
