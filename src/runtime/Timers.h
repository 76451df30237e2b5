#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace tavrin {

class Actor;

// The platform's timers: each delivers a one-way message to an actor, from
// that actor, through the message manager's normal path, once after a delay
// or every period. One thread of the platform waits for the next one due; a
// timer can be cancelled, and all of them end with the platform.
//
// The clock is injected, so that a test (and the test kit) decides when a
// timer is due: with a clock of its own it calls fireDue() after moving the
// clock on, and no thread of the timers runs.
//
// Threads. Every operation may run on any thread, a delivery's handler
// among them (an actor sets or cancels its timers from handle()). The
// timers' mutex is a leaf: nothing is delivered, and nothing written, while
// it is held. The thread starts with the first timer, not before, and
// delivers one timer at a time, so a handler that takes long delays the
// timers due after it; a repeating timer that fell behind fires once for
// every period it missed, each from its own due time.
class Timers {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Hands one due timer's message on (the message manager's send, by
  // default); receiver and sender are the timer's actor.
  using Deliver = std::function<void(const std::string& actor, const std::string& message)>;
  using Id = std::uint64_t;

  // The most timers one actor may have pending; more are refused (0) with
  // one line on standard error until one of them has fired or is cancelled.
  static constexpr std::size_t kMostPendingPerActor = 10000;

  // The platform's timers.
  static Timers& instance();

  // Tests and the test kit: a clock of their own and what delivers; no
  // thread runs then, and fireDue() delivers what is due. It starts afresh:
  // the pending timers are dropped, and an end() is forgotten. A null now
  // and deliver go back to the platform's clock, thread and send.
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

private:
  friend class Actor;

  Timers() = default;

  // cancel(), for a timer of actor only: an actor cancels none of another's.
  bool cancelOf(const std::string& actor, Id id);
  // Cancels id when it is pending, and of actor where one is given.
  bool cancelIf(Id id, const std::string* actor);

  struct Timer {
    std::string actor;
    std::string message;
    // Zero for a one-shot timer.
    Clock::duration period;
    Clock::time_point due;
  };
  // What one due timer delivers.
  struct Firing {
    std::string actor;
    std::string message;
  };

  Id add(const std::string& actor, Clock::duration delay, Clock::duration period, std::string message);
  // Removes a pending timer; its entry in the queue and its actor's count
  // go with it. Called with pMutex held.
  void removeLocked(std::map<Id, Timer>::iterator timer);
  // Takes the earliest timer due by now that was set before limit (a timer
  // that a delivery of this round sets waits for the next round), and sets
  // a repeating one again; false when none is due, or the timers started
  // afresh since generation. Called with pMutex held.
  bool takeDueLocked(Clock::time_point now, Id limit, std::uint64_t generationOfRound, Firing& firing);
  // fireDue() for the timers of generation.
  int fireRound(std::uint64_t generationOfRound);
  // Hands firing to deliver; a delivery that throws is reported, and the
  // others go on.
  static void deliverOne(const Deliver& deliver, const Firing& firing);
  // The thread's loop: waits for the earliest timer, delivers what is due,
  // until the timers start afresh or end (generation changes).
  void run(std::uint64_t generationOfThread);
  // Drops every timer, and stops the thread: it is told to leave, and
  // waited for a while unless this is the thread. Called with lock held.
  void dropAllLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex pMutex;
  // Wakes the thread: a timer set, the end.
  std::condition_variable pWake;
  // Tells an end that the thread has left.
  std::condition_variable pLeft;
  // Every pending timer by id; the queue orders them by due time, then by
  // the order they were set in. Both guarded by pMutex.
  std::map<Id, Timer> timers;
  std::set<std::pair<Clock::time_point, Id>> queue;
  // The pending timers of each actor, for the bound and cancelAll (guarded
  // by pMutex).
  std::unordered_map<std::string, std::set<Id>> byActor;
  // The actors told that they are at the bound, until they have room again
  // (guarded by pMutex).
  std::set<std::string> toldAtBound;
  Id nextId = 1;       // guarded by pMutex
  bool ended = false;  // guarded by pMutex
  // The injected clock and delivery; empty for the platform's own (guarded
  // by pMutex).
  Now injectedNow;
  Deliver injectedDeliver;
  // Counts the fresh starts (useClock, end): a thread, or a round of
  // fireDue, of an earlier one leaves (guarded by pMutex).
  std::uint64_t generation = 0;
  // Whether this generation's thread was started, and how many threads run
  // (one, or an earlier one that a delivery holds); guarded by pMutex.
  bool threadStarted = false;
  int runningThreads = 0;
};

}  // namespace tavrin
