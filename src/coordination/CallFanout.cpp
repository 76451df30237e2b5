#include "CallFanout.h"

#include <utility>

#include "Output.h"

namespace tavrin {

CallFanout::CallFanout(std::size_t threads) : limit(threads > 0 ? threads : 1) {}

CallFanout::~CallFanout() {
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    ending = true;
  }
  work.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void CallFanout::issue(Call call) {
  // What this thread wrote comes before anything the call writes.
  Output::flush();
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    waiting.push_back(std::move(call));
    if (waiting.size() > idle && threads.size() < limit) threads.emplace_back([this] { serve(); });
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
    work.wait(guard, [this] { return ending || !waiting.empty(); });
    --idle;
    if (waiting.empty()) return;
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
}

}  // namespace tavrin
