#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavrin {

// Bounds the bytes of large messages that this platform's servants work on
// at once. Each copy a large message costs on its way to its handler (its
// text, its check event, the representative's fields) lives only while its
// ticket is held, so many large messages arriving together cost a bounded
// amount of memory; the ones beyond the budget wait their turn. Small
// messages pass without a ticket: their number is bounded by the ORB's
// threads, their size by nothing worth counting.
class InFlight {
public:
  // Messages from this size on need a ticket.
  static constexpr std::size_t kLargeBytes = 64 * 1024;

  static InFlight* Instance();

  // Holds bytes of the budget for one message, if it is large.
  class Ticket {
  public:
    explicit Ticket(std::size_t bytes);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // False when the message waited longer than the call timeout for room
    // (it is then refused, with a report, rather than let past the budget).
    bool admitted() const { return held > 0 || bytes < kLargeBytes; }

  private:
    const std::size_t bytes;
    std::size_t held = 0;
  };

private:
  InFlight() = default;
  // Waits for room for bytes until the deadline; the bytes taken, or 0.
  std::size_t take(std::size_t bytes, std::chrono::steady_clock::time_point deadline);
  void give(std::size_t bytes);
  std::size_t budget() const;

  static std::atomic<InFlight*> pinstance;
  std::mutex pMutex;
  std::condition_variable freed;
  // Guarded by pMutex.
  std::size_t inUse = 0;
};

}  // namespace tavrin
