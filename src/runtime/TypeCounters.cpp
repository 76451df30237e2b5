/*
 * Adds up handler runs and times per type in atomics that all threads share. handled() reaches a
 * type's counts through countsOf() and adds to one bucket; readings() turns the buckets into
 * running totals. The adds are relaxed and separate, so a reading taken meanwhile may hold only
 * part of a run.
 */
#include "TypeCounters.h"

#include <algorithm>
#include <unordered_map>

namespace tavrin {

constexpr std::array<double, 10> TypeCounters::kBuckets;
std::mutex TypeCounters::pMutex;
std::map<std::string, std::unique_ptr<TypeCounters::Counts>> TypeCounters::all;

TypeCounters::Counts& TypeCounters::countsOf(const std::string& type) {
  thread_local std::unordered_map<std::string, Counts*> met;
  const auto known = met.find(type);
  if (known != met.end()) return *known->second;
  const std::lock_guard<std::mutex> guard(pMutex);
  std::unique_ptr<Counts>& counts = all[type];
  if (!counts) counts = std::make_unique<Counts>();
  met.emplace(type, counts.get());
  return *counts;
}

void TypeCounters::handled(const std::string& type, double seconds) {
  Counts& counts = countsOf(type);
  counts.count.fetch_add(1, std::memory_order_relaxed);
  counts.microseconds.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
  // The first bound not below seconds, so bounds are inclusive: 0.001 goes to index 2, 0.003 to
  // index 3, and 7 to index 10, past the last bound.
  const auto bound = std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds);
  counts.buckets[static_cast<std::size_t>(bound - kBuckets.begin())].fetch_add(1, std::memory_order_relaxed);
}

std::vector<TypeCounters::Reading> TypeCounters::readings() {
  std::vector<Reading> found;
  const std::lock_guard<std::mutex> guard(pMutex);
  for (const auto& [type, counts] : all) {
    Reading reading{type, 0, 0, {}};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < counts->buckets.size(); ++i) {
      total += counts->buckets[i].load(std::memory_order_relaxed);
      if (i < kBuckets.size()) reading.cumulative.push_back(total);
    }
    // Taken from the buckets, so it is never below the last cumulative count.
    reading.count = total;
    reading.sumSeconds = static_cast<double>(counts->microseconds.load(std::memory_order_relaxed)) / 1e6;
    found.push_back(std::move(reading));
  }
  return found;
}

}  // namespace tavrin
