#pragma once

#include <cstddef>
#include <functional>

namespace tavrin {

// Runs work(0) .. work(count - 1) on at most atOnce threads and returns when
// all are done: a peer that hangs costs one timeout, not one per item, and a
// large deployment a bounded number of connections. work must not throw;
// each call writes only what belongs to its own index.
class BoundedFanout {
public:
  // The bound the tool probes its peers with.
  static constexpr std::size_t kAtOnce = 16;

  static void run(std::size_t count, std::size_t atOnce, const std::function<void(std::size_t)>& work);
};

}  // namespace tavrin
