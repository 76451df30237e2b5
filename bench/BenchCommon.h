#pragma once

// What the benchmarks' reference programs (bare_orb, raw_socket,
// caf_pingpong) share: the command lines they read, the texts they send, the
// JSON lines they answer with and the completion of their runs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A run is 10 messages: 5 round trips.
constexpr int kMessagesPerRun = 10;
constexpr int kDefaultTextLength = 999;

using Clock = std::chrono::steady_clock;

inline double microsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// One line on standard output, flushed.
inline void line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The value below which share of the values lie (linear between ranks).
inline double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = share * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

// A text of length digits (at least one).
inline std::string makeText(int length) {
  std::string text(static_cast<std::size_t>(std::max(1, length)), '0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

// "name":median,"name_p10":...,"name_p90":... of values.
inline std::string spread(const char* name, const std::vector<double>& values) {
  std::ostringstream out;
  out << "\"" << name << "\":" << quantile(values, 0.5) << ",\"" << name << "_p10\":" << quantile(values, 0.1)
      << ",\"" << name << "_p90\":" << quantile(values, 0.9);
  return out.str();
}

// The answer to "size BYTES".
inline void reportSize(std::size_t bytes) {
  line("{\"test\":\"size\",\"bytes\":" + std::to_string(bytes) + "}");
}

// The answer to "oneway RUNS": the µs per message of each run.
inline void reportOneway(std::size_t bytes, const std::vector<double>& perMessage) {
  line("{\"test\":\"oneway\",\"pairs\":1,\"bytes\":" + std::to_string(bytes) +
       ",\"runs\":" + std::to_string(perMessage.size()) + "," + spread("us_per_msg", perMessage) + "}");
}

// The answer to a concurrent command: pairs runs of messages each started
// together, ended after wallUs.
inline void reportConcurrent(const char* test, int pairs, std::size_t bytes, double wallUs,
                             int messages = kMessagesPerRun) {
  std::ostringstream out;
  out << "{\"test\":\"" << test << "\",\"pairs\":" << pairs << ",\"bytes\":" << bytes
      << ",\"messages_per_pair\":" << messages << ",\"wall_us\":" << wallUs
      << ",\"msgs_per_s\":" << pairs * messages / (wallUs / 1e6) << "}";
  line(out.str());
}

// Reads the next command line as a verb, a count (at least 1) and, for the
// concurrent commands, the messages of each pair's run (even, at least 2;
// kMessagesPerRun when not given); false at the end of the input or at
// "quit".
inline bool readCommand(std::string& verb, int& count, int& messages) {
  std::string command;
  if (!std::getline(std::cin, command)) return false;
  std::istringstream words(command);
  verb.clear();
  count = 0;
  messages = 0;
  words >> verb >> count >> messages;
  count = std::max(1, count);
  messages = messages >= 2 ? messages / 2 * 2 : kMessagesPerRun;
  return verb != "quit";
}

inline bool readCommand(std::string& verb, int& count) {
  int messages = 0;
  return readCommand(verb, count, messages);
}

// How a ping side runs the commands: the µs of one run of one pair, the µs
// from the start of n pairs' runs of messages each to the end of the last,
// and any commands of its own (false for a command it does not know either).
struct PingSide {
  std::function<double(const std::string& text)> oneRunUs;
  std::function<double(int pairs, const std::string& text, int messages)> concurrentRunsUs;
  std::function<bool(const std::string& verb, int count, const std::string& text)> other;
};

// The ping side's command loop, to the end of the input: "size BYTES",
// "oneway RUNS", "concurrent PAIRS [MESSAGES]" (at most pairs), and
// side.other's.
inline void servePingCommands(int pairs, const PingSide& side) {
  std::string text = makeText(kDefaultTextLength);
  std::string verb;
  int count = 0;
  int messages = kMessagesPerRun;
  while (readCommand(verb, count, messages)) {
    if (verb == "size") {
      text = makeText(count);
      reportSize(text.size());
    } else if (verb == "oneway") {
      std::vector<double> perMessage;
      for (int r = 0; r < count; ++r) perMessage.push_back(side.oneRunUs(text) / kMessagesPerRun);
      reportOneway(text.size(), perMessage);
    } else if (verb == "concurrent") {
      const int n = std::min(count, pairs);
      reportConcurrent("concurrent_oneway", n, text.size(), side.concurrentRunsUs(n, text, messages),
                       messages);
    } else if (!side.other || !side.other(verb, count, text)) {
      line("{\"error\":\"unknown command\"}");
    }
  }
}

// Runs body(0) .. body(threads - 1) on threads of their own, released
// together; returns the µs from the release to the end of the last.
inline double runTogether(int threads, const std::function<void(int)>& body) {
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  std::vector<std::thread> running;
  for (int j = 0; j < threads; ++j) {
    running.emplace_back([&, j] {
      {
        std::unique_lock<std::mutex> guard(gateMutex);
        gate.wait(guard, [&] { return open; });
      }
      body(j);
    });
  }
  const auto start = Clock::now();
  {
    std::lock_guard<std::mutex> guard(gateMutex);
    open = true;
  }
  gate.notify_all();
  for (auto& thread : running) thread.join();
  return microsBetween(start, Clock::now());
}

// Completion of runs that end on other threads, for the thread that waits
// for them. The stamp of the last completion is taken by the thread that
// completes it, so the waiter's wake-up is not part of the timing.
class Finish {
public:
  // announce: print the platform's completion text as each run ends.
  void reset(int expected, bool announce = false) {
    std::lock_guard<std::mutex> guard(mutex);
    finished = 0;
    awaited = expected;
    announceRuns = announce;
  }
  void one() {
    const Clock::time_point now = Clock::now();
    bool print;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (++finished == awaited) last = now;
      print = announceRuns;
    }
    if (print) line("Messages transferred: " + std::to_string(kMessagesPerRun));
    changed.notify_all();
  }
  // Waits until every awaited run has finished; returns when the last did.
  Clock::time_point wait() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&] { return finished >= awaited; });
    return last;
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  int awaited = 0;
  bool announceRuns = false;
  Clock::time_point last;
};

}  // namespace bench
