/*
 * Spreads indexed work over a bounded set of threads that draw the next index from one shared
 * atomic counter, so no index is run twice.
 */
#include "BoundedFanout.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tavrin {

void BoundedFanout::run(std::size_t count, std::size_t atOnce, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> workers;
  // Three items with atOnce 16 start three threads; an atOnce of 0 still starts one, and a count
  // of 0 none.
  for (std::size_t n = 0; n < std::min(std::max<std::size_t>(atOnce, 1), count); ++n)
    workers.emplace_back(drain);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace tavrin
