#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tavrin {

// The reports of calls that keep failing while they are tried again: one
// line when the failure starts, one every kReminder while it lasts, and one
// when it ends, with how long it lasted and how many attempts failed. The
// attempts in between write nothing, so a failure that lasts for days costs
// a line every kReminder, not a line per attempt.
class LastingFailure {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Write = std::function<void(const std::string&)>;

  static constexpr std::chrono::minutes kReminder{10};

  // target names what is called ("Coordinator", or "uan:CRFDM:x:1 from
  // Coordinator"). Lines go to standard error unless write is given; tests
  // pass a clock and a writer of their own.
  explicit LastingFailure(std::string target, Now now = &Clock::now, Write write = {});

  // One attempt failed, for reason.
  void failed(const std::string& reason);
  // How a failure ends: the calls work again (information), or the caller
  // gives up on the target (a warning).
  enum class Ending { Recovered, GaveUp };
  // The failure is over, as outcome says ("they work again."); nothing is
  // written when nothing failed.
  void ended(const std::string& outcome, Ending ending = Ending::Recovered);

  bool failing() const { return attempts_ > 0; }
  int attempts() const { return attempts_; }
  // How long it has failed: since the first failed attempt.
  Clock::duration lasted() const;

private:
  std::string subject() const;
  // A line of the failure: a warning while it lasts (the calls are tried
  // again), information once they work again.
  void report(const std::string& line, bool information = false) const;

  std::string target;
  Now now;
  Write write;
  int attempts_ = 0;
  Clock::time_point since;
  Clock::time_point lastReport;
};

}  // namespace tavrin
