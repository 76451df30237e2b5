#include "StateLock.h"

#include <thread>

#include "Events.h"

bool StateLock::tryTake() {
  bool expected = false;
  return held.compare_exchange_strong(expected, true);
}

void StateLock::lock() {
  // The lock is held for a few lines of output at a time, far shorter than
  // putting a thread to sleep and waking it: try for a moment first.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (tryTake()) return;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> guard(pMutex);
  ++waiting;
  released.wait(guard, [this] { return tryTake(); });
  --waiting;
}

void StateLock::unlock() {
  held = false;
  if (waiting > 0) {
    std::lock_guard<std::mutex> guard(pMutex);
    released.notify_one();
  }
}

bool StateLock::isHeld() { return held; }

bool StateLock::applyLockEvent(const std::string& keyword) {
  if (keyword == Events::kLock) {
    lock();
  } else if (keyword == Events::kUnlock) {
    unlock();
  } else {
    return false;
  }
  return true;
}
