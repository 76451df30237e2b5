#include "CallFanout.h"

#include <thread>
#include <utility>

#include "Output.h"

namespace tavrin {

CallFanout::CallFanout(std::size_t threads) : limit(threads > 0 ? threads : 1) {}

CallFanout::~CallFanout() {
  std::unique_lock<std::mutex> guard(pMutex);
  ending = true;
  work.notify_all();
  progress.wait(guard, [this] { return threads == 0; });
}

void CallFanout::issue(Call call) {
  // What this thread wrote comes before anything the call writes.
  Output::flush();
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    waiting.push_back(std::move(call));
    if (waiting.size() > idle && threads < limit) {
      ++threads;
      // Each thread ends on its own (idle, or the fanout ending), and the
      // destructor waits until none is left.
      std::thread([this] { serve(); }).detach();
    }
  }
  work.notify_one();
}

void CallFanout::awaitStarted() {
  std::unique_lock<std::mutex> guard(pMutex);
  progress.wait(guard, [this] { return waiting.empty(); });
}

void CallFanout::awaitAll() {
  std::unique_lock<std::mutex> guard(pMutex);
  progress.wait(guard, [this] { return waiting.empty() && running == 0; });
}

void CallFanout::serve() {
  std::unique_lock<std::mutex> guard(pMutex);
  for (;;) {
    ++idle;
    const bool called = work.wait_for(guard, kIdleLife, [this] { return ending || !waiting.empty(); });
    --idle;
    if (!called || waiting.empty()) break;
    Call call = std::move(waiting.front());
    waiting.pop_front();
    ++running;
    guard.unlock();
    progress.notify_all();
    call();
    // Its lines are out before the issuer learns that it returned.
    Output::flush();
    guard.lock();
    --running;
    progress.notify_all();
  }
  --threads;
  progress.notify_all();
}

}  // namespace tavrin
