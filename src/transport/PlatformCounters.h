#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace CORBA {
class Exception;
}

namespace tavrin {

// The position of an enumerator, as an array index.
template <typename Kind>
constexpr std::size_t countIndex(Kind kind) {
  return static_cast<std::size_t>(kind);
}

// What this platform has done since it started, counted on the paths that do
// it: plain relaxed atomics, so counting takes no lock and allocates nothing.
// The status report and the metrics endpoint both read readings(), the one
// place that names each counter.
class PlatformCounters {
public:
  // Why a call to another process failed.
  enum class Failure { Unreachable, Timeout, NotBound, Permission, Size, Other, kCount };
  // What the platform refused, and why.
  enum class Refusal { Tls, Nesting, Size, Budget, Check, kCount };
  // Why a one-way message could not be delivered (DeadLetters).
  enum class DeadLetter { NotBound, Unreachable, Refused, HandlerFailed, CheckUnreachable, kCount };
  enum class Where { Local, Remote, kCount };
  enum class Side { Sender, Receiver, kCount };
  enum class Direction { Sent, Received, kCount };

  // The upper bounds of the propagation-duration buckets, in seconds.
  static constexpr std::array<double, 12> kPropagationBuckets{0.001, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                              0.25,  0.5,   1,    2.5,   5,    10};

  static void sent(Where where) { bump(counts.messagesSent[index(where)]); }
  static void received(Where where) { bump(counts.messagesReceived[index(where)]); }
  static void checked(Side side) { bump(counts.checks[index(side)]); }
  // One ordered batch of one-way messages, one request between platforms.
  static void batch(Direction direction) { bump(counts.batches[index(direction)]); }
  // A role answer taken from what was kept, and one asked of another platform.
  static void roleAnswerKept() { bump(counts.roleAnswersKept); }
  static void roleAnswerAsked() { bump(counts.roleAnswersAsked); }
  static void failed(const CORBA::Exception& exception);
  static void refused(Refusal why) { bump(counts.refusals[index(why)]); }
  static void deadLetter(DeadLetter why) { bump(counts.deadLetters[index(why)]); }
  // The reason as the metrics label it ("not_bound", "handler_failed", ...).
  static const char* token(DeadLetter why);
  // A lock taken only after waiting for another holder.
  static void lockWaited() { bump(counts.lockWaits); }
  static void leaseExpired() { bump(counts.leaseExpiries); }
  // A representative brought up to date with the state it had missed.
  static void repaired() { bump(counts.repairs); }
  // An upcall of the ORB begins or ends: the pool's threads at work.
  static void upcall(int change) { counts.upcalls.fetch_add(change, std::memory_order_relaxed); }
  static void inFlight(std::int64_t bytes) {
    counts.inFlightBytes.fetch_add(bytes, std::memory_order_relaxed);
  }

  // Times one propagation, from its construction to its end.
  class Propagation {
  public:
    Propagation() : began(std::chrono::steady_clock::now()) {}
    ~Propagation();
    Propagation(const Propagation&) = delete;
    Propagation& operator=(const Propagation&) = delete;

  private:
    const std::chrono::steady_clock::time_point began;
  };

  // One value as the readers show it: a metric family (a counter or a
  // gauge, or the buckets of the propagation histogram) with at most one
  // label, and the words an operator reads.
  struct Reading {
    enum class Type { Counter, Gauge };
    std::string family;
    std::string help;
    Type type;
    std::string labelName;
    std::string labelValue;
    // "messages sent, local" and the like.
    std::string words;
    double value;
  };
  struct Histogram {
    std::string family;
    std::string help;
    // Cumulative counts, one per bucket of kPropagationBuckets.
    std::vector<std::uint64_t> cumulative;
    std::uint64_t count;
    double sumSeconds;
  };
  // Every counter and gauge, with actors as the number of this platform's
  // actors.
  static std::vector<Reading> readings(std::size_t actors);
  static Histogram propagations();

private:
  using Count = std::atomic<std::uint64_t>;
  template <typename Kind>
  static constexpr std::size_t index(Kind kind) {
    return countIndex(kind);
  }
  static void bump(Count& count) { count.fetch_add(1, std::memory_order_relaxed); }

  struct Counts {
    std::array<Count, countIndex(Where::kCount)> messagesSent{};
    std::array<Count, countIndex(Where::kCount)> messagesReceived{};
    std::array<Count, countIndex(Side::kCount)> checks{};
    std::array<Count, countIndex(Direction::kCount)> batches{};
    Count roleAnswersKept{0};
    Count roleAnswersAsked{0};
    std::array<Count, countIndex(Failure::kCount)> failures{};
    std::array<Count, countIndex(Refusal::kCount)> refusals{};
    std::array<Count, countIndex(DeadLetter::kCount)> deadLetters{};
    Count lockWaits{0};
    Count leaseExpiries{0};
    Count repairs{0};
    std::atomic<std::int64_t> inFlightBytes{0};
    std::atomic<std::int64_t> upcalls{0};
    // Per bucket, not cumulative; the last one counts what no bound holds.
    std::array<Count, kPropagationBuckets.size() + 1> propagationBuckets{};
    Count propagationMicroseconds{0};
  };
  // Zero from the load of the program on (static storage, no constructor
  // runs), so counting may start before main; reached without a call.
  static Counts counts;
  static Failure kindOf(const CORBA::Exception& exception);
};

}  // namespace tavrin
