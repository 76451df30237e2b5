#include "OutputCapture.h"

#include <atomic>
#include <mutex>

namespace tavrin {

namespace {

// A leaf lock: the taker is called under it, so that one divert() is never
// overtaken by a write that still goes to the taker it replaced.
std::mutex pTakerMutex;
OutputCapture::Taker& currentTaker() {
  static auto* const taker = new OutputCapture::Taker;
  return *taker;
}
// Whether a taker is set, read without the lock on every write.
std::atomic<bool> diverted{false};

}  // namespace

void OutputCapture::divert(Taker taker) {
  const std::lock_guard<std::mutex> guard(pTakerMutex);
  diverted.store(static_cast<bool>(taker), std::memory_order_release);
  currentTaker() = std::move(taker);
}

bool OutputCapture::take(int fd, const std::string& text) {
  if (!diverted.load(std::memory_order_acquire)) return false;
  const std::lock_guard<std::mutex> guard(pTakerMutex);
  if (!currentTaker()) return false;
  currentTaker()(fd, text);
  return true;
}

}  // namespace tavrin
