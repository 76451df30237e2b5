#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavrin {

// Threads that make one phase of an owner's calls at once: the calls are
// taken up in the order they were issued, and their answers may come back in
// any order. A thread is made when a call finds none idle, at most `threads`
// of them at once; one left idle for a while ends, so a phase that once
// called many representatives keeps no crowd of threads.
//
// A call that does not return holds its thread and nothing else: the
// issuer waits for the answers it needs (with a deadline of its own), not
// for the fanout, so a call left behind by one phase delays no later one.
// One owner's propagation uses its fanout at a time (under the owner's
// update mutex), so a call never waits for a thread that another owner's
// calls hold: the lock order of the owners is all that orders the calls.
class CallFanout {
public:
  using Call = std::function<void()>;

  explicit CallFanout(std::size_t threads);
  ~CallFanout();
  CallFanout(const CallFanout&) = delete;
  CallFanout& operator=(const CallFanout&) = delete;

  // Runs call on one of the threads, once every call issued before it has
  // been taken up. A call must not throw. This thread's lines are out first.
  void issue(Call call);
  // Returns once every call issued so far has been taken up.
  void awaitStarted();
  // Returns once every call issued so far has returned.
  void awaitAll();

private:
  // How long a thread waits for a call before it ends.
  static constexpr std::chrono::seconds kIdleLife{30};
  void serve();

  const std::size_t limit;
  // Guards everything below.
  std::mutex pMutex;
  // A call waits for a thread, or the fanout ends.
  std::condition_variable work;
  // A call started or returned, or a thread ended.
  std::condition_variable progress;
  std::deque<Call> waiting;
  std::size_t running = 0;
  std::size_t idle = 0;
  std::size_t threads = 0;
  bool ending = false;
};

}  // namespace tavrin
