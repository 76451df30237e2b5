#include "StateLock.h"

#include "Events.h"

void StateLock::lock() {
  std::unique_lock<std::mutex> guard(pMutex);
  released.wait(guard, [this] { return !held; });
  held = true;
}

void StateLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(pMutex);
    held = false;
  }
  released.notify_one();
}

bool StateLock::isHeld() {
  std::lock_guard<std::mutex> guard(pMutex);
  return held;
}

bool StateLock::follow(const std::string& keyword) {
  if (keyword == Events::kLock) {
    lock();
  } else if (keyword == Events::kUnlock) {
    unlock();
  } else {
    return false;
  }
  return true;
}
