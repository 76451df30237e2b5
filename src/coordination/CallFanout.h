#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

// A few threads that make one phase of an owner's calls at once: the calls
// are taken up in the order they were issued, and their answers may come
// back in any order. The threads are made when calls first wait for one, at most
// `threads` of them, and live as long as the fanout.
//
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
  void serve();

  const std::size_t limit;
  // Guards everything below.
  std::mutex pMutex;
  // A call waits for a thread, or the fanout ends.
  std::condition_variable work;
  // A call started or returned.
  std::condition_variable progress;
  std::deque<Call> waiting;
  std::size_t running = 0;
  std::size_t idle = 0;
  bool ending = false;
  std::vector<std::thread> threads;
};

}  // namespace tavrin
