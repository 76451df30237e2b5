#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {

// The platform's timers: each delivers a one-way message to an actor, from
// that actor, through the message manager's normal path, once after a delay
// or every period. One thread of the platform waits for the next one due; a
// timer can be cancelled, and all of them end with the platform.
//
// The clock is injected, so that a test (and the test kit) decides when a
// timer is due: with a clock of its own it calls fireDue() after moving the
// clock on, and no thread of the timers runs.
class Timers {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Hands one due timer's message on (the message manager's send, by
  // default); receiver and sender are the timer's actor.
  using Deliver = std::function<void(const std::string& actor, const std::string& message)>;
  using Id = std::uint64_t;

  // The platform's timers.
  static Timers& instance();

  // Tests and the test kit: a clock of their own and what delivers; no
  // thread runs then, and fireDue() delivers what is due.
  void useClock(Now now, Deliver deliver);

  // A timer for actor; 0 when none can be set (after end(), or a delay
  // below zero). A period of zero is refused for every().
  Id after(const std::string& actor, std::chrono::milliseconds delay, std::string message);
  Id every(const std::string& actor, std::chrono::milliseconds period, std::string message);
  // False when no such timer is pending (fired, cancelled, never set).
  bool cancel(Id id);
  // Every timer of actor, as it leaves the platform.
  void cancelAll(const std::string& actor);
  // Delivers every timer due by the clock, in the order they are due; a
  // repeating one is set again from its due time. Returns how many fired.
  int fireDue();
  // Cancels every timer and stops the thread; later timers are refused.
  void end();
  // How many timers are pending.
  std::size_t pending() const;
};

}  // namespace tavrin
