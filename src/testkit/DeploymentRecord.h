#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DeliveryWatch.h"
#include "TestKit.h"

namespace tavrin::testkit {

// What a deployment of the test kit saw: the messages each actor received
// and the refusals on the way to it (told by the message manager), the
// lines the platform wrote (handed over by Output instead of written), and
// the clock its timers run on. Told from any thread of the platform.
struct Deployment::Record : DeliveryWatch {
  using Clock = std::chrono::steady_clock;

  void delivered(const std::string& receiver, const std::string& sender, const std::string& message,
                 bool synchronous) override;
  void refused(const std::string& receiver, const std::string& sender, const std::string& message,
               const std::string& reason) override;
  // One write of Output's, for descriptor fd: its complete lines are kept,
  // the rest waits for the next write to the same descriptor.
  void wrote(int fd, const std::string& text);

  std::vector<Received> receivedBy(const std::string& uan) const;
  std::vector<Refused> refusedTo(const std::string& uan) const;
  std::vector<std::string> allLines() const;
  // How many lines there are, and the lines to standard error from the
  // first'th on: the reasons of what failed in between.
  std::size_t lineCount() const;
  std::vector<std::string> errorsSince(std::size_t first) const;
  // Those lines as one reason; fallback when there are none.
  Failure failureSince(std::size_t first, const std::string& fallback) const;

  // The timers' clock: the time the record was made, moved on by advance.
  Clock::time_point now() const { return origin + std::chrono::milliseconds(elapsedMs.load()); }
  void moveClock(std::chrono::milliseconds step) { elapsedMs.fetch_add(step.count()); }

  // Set at the start; read only afterwards.
  Expected<void> start;
  std::string platform;

private:
  struct Line {
    std::string text;
    bool error;
  };

  const Clock::time_point origin = Clock::now();
  std::atomic<std::chrono::milliseconds::rep> elapsedMs{0};
  // A leaf lock over what follows: no call leaves the record under it.
  mutable std::mutex pMutex;
  std::map<std::string, std::vector<Received>> received;
  std::map<std::string, std::vector<Refused>> refusals;
  std::vector<Line> lines;
  // The unfinished last line of standard output ([0]) and standard error.
  std::string unfinished[2];
};

}  // namespace tavrin::testkit
