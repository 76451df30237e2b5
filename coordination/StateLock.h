#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

// A lock with two states, free and held, that any thread may release: a
// "lock" event takes it on one thread and the matching "unlock" may come on
// another. Each representative has one, taken by its owner's propagation;
// where it stands in the lock order is written in Registrations.h.
class StateLock {
public:
  // Waits while the lock is held, then holds it.
  void lock();
  // Frees the lock; freeing a free lock leaves it free.
  void unlock();
  bool isHeld();
  // Takes the lock on "lock" and frees it on "unlock"; false, with nothing
  // done, for any other keyword.
  bool applyLockEvent(const std::string& keyword);

private:
  bool tryTake();

  // held is the state itself; the mutex and condition variable only put
  // waiters to sleep, and waiting counts them so a free lock wakes no one.
  std::atomic<bool> held{false};
  std::atomic<int> waiting{0};
  std::mutex pMutex;
  std::condition_variable released;
};

// Holds a StateLock for one scope.
class StateLockGuard {
public:
  explicit StateLockGuard(StateLock& lock) : lock_(lock) { lock_.lock(); }
  ~StateLockGuard() { lock_.unlock(); }
  StateLockGuard(const StateLockGuard&) = delete;
  StateLockGuard& operator=(const StateLockGuard&) = delete;

private:
  StateLock& lock_;
};
