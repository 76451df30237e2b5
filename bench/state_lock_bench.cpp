// Contention on one representative's state lock: many threads answer asks
// while one owner locks, updates and unlocks now and then. Reports the asks
// answered per second and how long the owner waited for its locks.
//
//   bench/state_lock_bench [--benchmark_filter=...]
//
// Arguments of each case: asking threads, the owner's period in µs (0: no
// owner), and the work of one ask in ns (spun while it holds the lock).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "StateLock.h"

using namespace tavrin;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long each iteration keeps the lock busy.
constexpr auto kRunFor = 300ms;

void spin(std::chrono::nanoseconds work) {
  if (work.count() == 0) return;
  const auto until = Clock::now() + work;
  while (Clock::now() < until) {
  }
}

struct Figures {
  std::uint64_t asks = 0;
  std::uint64_t locks = 0;
  Clock::duration ownerWorst{0};
  Clock::duration ownerTotal{0};
};

Figures runOnce(int askers, std::chrono::microseconds ownerPeriod, std::chrono::nanoseconds askWork) {
  StateLock lock;
  lock.setLease(10s);
  lock.setHolderName("bench");
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> asks{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < askers; ++i) {
    threads.emplace_back([&] {
      std::uint64_t mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        const StateLock::AskHold hold(lock);
        spin(askWork);
        ++mine;
      }
      asks += mine;
    });
  }
  Figures figures;
  const auto end = Clock::now() + kRunFor;
  std::uint64_t propagation = 0;
  while (Clock::now() < end) {
    if (ownerPeriod.count() == 0) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    std::this_thread::sleep_for(ownerPeriod);
    const std::string token = "bench." + std::to_string(++propagation);
    const auto asked = Clock::now();
    if (!lock.lockFor(token)) continue;
    const auto waited = Clock::now() - asked;
    figures.ownerWorst = std::max(figures.ownerWorst, waited);
    figures.ownerTotal += waited;
    ++figures.locks;
    lock.admitsUpdate(token);
    lock.unlockFor(token);
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  figures.asks = asks;
  return figures;
}

void AsksWithAnOwner(benchmark::State& state) {
  const int askers = static_cast<int>(state.range(0));
  const std::chrono::microseconds period(state.range(1));
  const std::chrono::nanoseconds work(state.range(2));
  std::uint64_t asks = 0;
  std::uint64_t locks = 0;
  Clock::duration worst{0};
  Clock::duration total{0};
  double seconds = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    const Figures figures = runOnce(askers, period, work);
    const std::chrono::duration<double> took = Clock::now() - started;
    state.SetIterationTime(took.count());
    seconds += took.count();
    asks += figures.asks;
    locks += figures.locks;
    worst = std::max(worst, figures.ownerWorst);
    total += figures.ownerTotal;
  }
  using Micro = std::chrono::duration<double, std::micro>;
  state.counters["asks_per_s"] = static_cast<double>(asks) / seconds;
  state.counters["owner_locks"] = static_cast<double>(locks);
  state.counters["owner_worst_wait_us"] = Micro(worst).count();
  state.counters["owner_mean_wait_us"] = locks == 0 ? 0.0 : Micro(total).count() / static_cast<double>(locks);
}

// threads, owner period (µs), work of an ask (ns)
BENCHMARK(AsksWithAnOwner)
    ->ArgNames({"askers", "owner_us", "ask_ns"})
    ->ArgsProduct({{1, 4, 16, 64}, {0, 1000}, {0, 2000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
