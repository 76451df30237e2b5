/*
 * Records each lock under its token until it is released, and at the end of the platform sends the
 * unlocks still due. Hold, release and releaseAll meet only in the map and the ending flag, both
 * under pMutex. The final unlocks run on detached threads that count themselves off in a shared
 * Outstanding, so the wait for them can be cut short.
 */
#include "HeldLocks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "Actor.h"
#include "Events.h"
#include "MadeOnce.h"
#include "MessageManager.h"
#include "Output.h"
#include "PlatformSettings.h"

namespace tavrin {

namespace {

// The unlocks of releaseAll still on their way.
class Outstanding {
public:
  explicit Outstanding(std::size_t count) : left(count) {}
  void done() {
    {
      // Counted under the mutex, so the waiter cannot miss the change between testing the count
      // and going to sleep.
      std::lock_guard<std::mutex> guard(pMutex);
      --left;
    }
    finished.notify_all();
  }
  void waitFor(std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> guard(pMutex);
    finished.wait_for(guard, longest, [this] { return left == 0; });
  }

private:
  std::mutex pMutex;
  std::condition_variable finished;
  // Guarded by pMutex.
  std::size_t left;
};

}  // namespace

std::atomic<HeldLocks*> HeldLocks::pinstance{nullptr};

HeldLocks* HeldLocks::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new HeldLocks; });
}

bool HeldLocks::hold(Actor& owner, const std::string& representative, const std::string& token,
                     const std::string& reference) {
  std::lock_guard<std::mutex> guard(pMutex);
  // Checked under the same mutex that releaseAll takes: a lock is either recorded in time to be
  // unlocked there or refused here.
  if (ending) return false;
  held[token] = Held{&owner, representative, reference};
  return true;
}

void HeldLocks::release(const std::string& token) {
  std::lock_guard<std::mutex> guard(pMutex);
  // A token that releaseAll has already taken out is simply not found, and nothing happens.
  held.erase(token);
}

void HeldLocks::releaseAll() {
  std::map<std::string, Held> unlocking;
  {
    std::lock_guard<std::mutex> guard(pMutex);
    ending = true;
    // Emptying the map by swap lets the sends run without pMutex. A later call finds nothing and
    // returns at once.
    unlocking.swap(held);
  }
  if (unlocking.empty()) return;
  // Shared with the senders, which may outlive this wait.
  auto outstanding = std::make_shared<Outstanding>(unlocking.size());
  for (auto& [token, lock] : unlocking) {
    std::thread([outstanding, owner = lock.owner, name = lock.representative, reference = lock.reference,
                 unlock = Events::unlock(token)] {
      if (reference.empty()) {
        owner->sendUnconstrained(name, unlock);
      } else {
        MessageManager::Instance()->sendQuietlyAt(owner->uan(), reference, name, unlock);
      }
      Output::flush();
      outstanding->done();
    }).detach();
  }
  const int timeout = PlatformSettings::configuration().getCallTimeoutMs();
  // With a timeout of 500 the wait is at most 500 ms; with 5000 it is capped at 2000, and zero or
  // a negative value also gives 2000.
  outstanding->waitFor(
      std::chrono::milliseconds(timeout > 0 ? std::min(timeout, kLongestWaitMs) : kLongestWaitMs));
}

}  // namespace tavrin
