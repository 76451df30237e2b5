#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin {

// What the handlers of each actor type have done: the one-way messages they
// handled, and how long each handle took, as a histogram. Labelled by type
// only (the types are the platform's and its plugins', a bounded set), never
// by actor. A type's counts are made on its first message and kept; each
// thread keeps its own map of the types it met, so counting takes no lock
// after the first message of a type on a thread.
class TypeCounters {
public:
  // The upper bounds of the handler-time buckets, in seconds.
  static constexpr std::array<double, 10> kBuckets{0.0001, 0.0005, 0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5};

  // One handle of an actor of type, which took seconds.
  static void handled(const std::string& type, double seconds);

  struct Reading {
    std::string type;
    std::uint64_t count;
    double sumSeconds;
    // Cumulative counts, one per bucket of kBuckets.
    std::vector<std::uint64_t> cumulative;
  };
  static std::vector<Reading> readings();

private:
  struct Counts {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> microseconds{0};
    // Per bucket, not cumulative; the last one counts what no bound holds.
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};
  };
  static Counts& countsOf(const std::string& type);

  static std::mutex pMutex;
  // Guarded by pMutex; entries are never removed, so a thread may keep
  // pointers to them.
  static std::map<std::string, std::unique_ptr<Counts>> all;
};

}  // namespace tavrin
