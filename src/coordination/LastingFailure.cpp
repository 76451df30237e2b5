/*
 * Condenses a run of failed attempts into a few lines. The attempt count doubles as the state:
 * zero means no failure is in progress, the first failure starts the clock, and ended reports the
 * totals and sets it back to zero. Reminders depend on further failures arriving, as there is no
 * timer.
 */
#include "LastingFailure.h"

#include <cstdio>

#include "Output.h"

namespace tavrin {

namespace {

std::string seconds(LastingFailure::Clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
  return text;
}

std::string attemptsText(int attempts) {
  return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

}  // namespace

LastingFailure::LastingFailure(std::string target, Now now, Write write)
    : target(std::move(target)), now(std::move(now)), write(std::move(write)) {}

void LastingFailure::failed(const std::string& reason) {
  const Clock::time_point at = now();
  if (attempts_++ == 0) {
    since = lastReport = at;
    report(subject() + " fail: " + reason + "; trying again, reported every " +
           std::to_string(kReminder.count()) + " min while it lasts.");
    return;
  }
  // Measured from the last line written: failures at minutes 0, 4, 11, 15 and 21 are reported at
  // 0, 11 and 21.
  if (at - lastReport < kReminder) return;
  lastReport = at;
  report(subject() + " still fail after " + seconds(at - since) + ", " + attemptsText(attempts_) + ": " +
         reason);
}

void LastingFailure::ended(const std::string& outcome, Ending ending) {
  // Lets a caller report success after every call without writing anything.
  if (attempts_ == 0) return;
  report(subject() + " failed for " + seconds(lasted()) + ", " + attemptsText(attempts_) + "; " + outcome,
         ending == Ending::Recovered);
  // Reset last, because the line above still needs the count and lasted() returns zero without it.
  attempts_ = 0;
}

LastingFailure::Clock::duration LastingFailure::lasted() const {
  return attempts_ > 0 ? now() - since : Clock::duration::zero();
}

std::string LastingFailure::subject() const { return "Calls to " + target; }

void LastingFailure::report(const std::string& line, bool information) const {
  // A given writer gets every line, and the distinction between notice and warning is then lost.
  if (write) {
    write(line);
  } else if (information) {
    Output::notice(line);
  } else {
    Output::warning(line);
  }
}

}  // namespace tavrin
