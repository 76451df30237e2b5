#pragma once

#include <atomic>
#include <mutex>

namespace tavrin {

// The process's one instance of a class, made by make (which returns it,
// new) on first use, by one thread however many ask at once. Once made it
// is read with one load: call_once's thread-local bookkeeping is left out,
// which counts where the instance is asked for on every message.
template <typename T, typename Make>
T* madeOnce(std::atomic<T*>& instance, std::once_flag& made, Make make) {
  if (T* existing = instance.load(std::memory_order_acquire)) return existing;
  std::call_once(made, [&] { instance.store(make(), std::memory_order_release); });
  return instance.load(std::memory_order_acquire);
}

}  // namespace tavrin
