// CAF 0.17 remote actors doing what bench/bare_orb and the platform's ping
// and pong do, for the side-by-side table: texts between two processes over
// CAF's middleman (one TCP connection between the two actor systems, CAF's
// default scheduler).
//
//   caf_pingpong pong           publishes a factory of pong actors on a free
//                               loopback port, prints "port N" and "ready"
//   caf_pingpong ping PORT PAIRS  asks that factory for PAIRS pong actors,
//                               spawns a ping actor for each, prints "ready"
//                               and reads commands from standard input:
//   size BYTES       length of the text of the following commands (999)
//   oneway RUNS      RUNS runs of 10 messages on pair 1, one after another
//   concurrent N     pairs 1..N each run 10 messages, started together
//   quit
// A pong answers each text with the same text; a ping sends the next text
// from its handler, so no thread of the program's own is between messages.
// Each run's end is stamped by the ping actor that receives its last text.
// Each command answers with one JSON line, in the form of bare_orb's.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "caf/all.hpp"
#include "caf/io/all.hpp"

namespace {

constexpr int kMessagesPerRun = 10;
using Clock = std::chrono::steady_clock;
using start_atom = caf::atom_constant<caf::atom("start")>;
using pongs_atom = caf::atom_constant<caf::atom("pongs")>;

void line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = share * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

// Completion of ping runs; the stamp is taken by the actor that completes
// the last awaited run.
class Finish {
public:
  void reset(int expected) {
    std::lock_guard<std::mutex> guard(mutex);
    finished = 0;
    awaited = expected;
  }
  void one() {
    const Clock::time_point now = Clock::now();
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (++finished == awaited) last = now;
    }
    changed.notify_all();
  }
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
  Clock::time_point last;
};

caf::behavior pongActor(caf::event_based_actor*) {
  return {[](std::string& text) { return std::move(text); }};
}

caf::behavior pongFactory(caf::event_based_actor* self) {
  return {[=](pongs_atom, int count) {
    std::vector<caf::actor> pongs;
    for (int i = 0; i < count; ++i) pongs.push_back(self->spawn(pongActor));
    return pongs;
  }};
}

struct PingState {
  caf::actor pong;
  int received = 0;
};

caf::behavior pingActor(caf::stateful_actor<PingState>* self, caf::actor pong, Finish* finish) {
  self->state.pong = std::move(pong);
  return {
      [=](start_atom, const std::string& text) {
        self->state.received = 0;
        self->send(self->state.pong, text);
      },
      [=](std::string& text) {
        // Each text received ends a round trip of two messages.
        if (2 * ++self->state.received < kMessagesPerRun) {
          self->send(self->state.pong, std::move(text));
          return;
        }
        finish->one();
      },
  };
}

std::string makeText(int length) {
  std::string text(static_cast<std::size_t>(std::max(1, length)), '0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

int pong(caf::actor_system& system) {
  auto port = system.middleman().publish(system.spawn(pongFactory), 0, "127.0.0.1");
  if (!port) {
    std::fprintf(stderr, "caf_pingpong: cannot publish: %s\n", system.render(port.error()).c_str());
    return 1;
  }
  line("port " + std::to_string(*port));
  line("ready");
  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
  }
  std::fflush(stdout);
  _exit(0);
}

int ping(caf::actor_system& system, int port, int pairs) {
  auto factory = system.middleman().remote_actor("127.0.0.1", static_cast<uint16_t>(port));
  if (!factory) {
    std::fprintf(stderr, "caf_pingpong: cannot reach the pong side: %s\n",
                 system.render(factory.error()).c_str());
    return 1;
  }
  std::vector<caf::actor> pongs;
  caf::scoped_actor self{system};
  self->request(*factory, caf::infinite, pongs_atom::value, pairs)
      .receive([&](std::vector<caf::actor>& made) { pongs = std::move(made); },
               [&](caf::error& error) {
                 std::fprintf(stderr, "caf_pingpong: no pongs: %s\n", system.render(error).c_str());
               });
  if (static_cast<int>(pongs.size()) != pairs) return 1;
  Finish finish;
  std::vector<caf::actor> pings;
  for (auto& pong : pongs) pings.push_back(system.spawn(pingActor, pong, &finish));
  std::string text = makeText(999);
  line("ready");
  std::string command;
  while (std::getline(std::cin, command)) {
    std::istringstream words(command);
    std::string verb;
    int count = 0;
    words >> verb >> count;
    count = std::max(1, count);
    if (verb == "quit") break;
    if (verb == "size") {
      text = makeText(count);
      line("{\"test\":\"size\",\"bytes\":" + std::to_string(text.size()) + "}");
    } else if (verb == "oneway") {
      std::vector<double> perMessage;
      for (int r = 0; r < count; ++r) {
        finish.reset(1);
        const auto start = Clock::now();
        caf::anon_send(pings[0], start_atom::value, text);
        perMessage.push_back(std::chrono::duration<double, std::micro>(finish.wait() - start).count() /
                             kMessagesPerRun);
      }
      std::ostringstream out;
      out << "{\"test\":\"oneway\",\"pairs\":1,\"bytes\":" << text.size() << ",\"runs\":" << count
          << ",\"us_per_msg\":" << quantile(perMessage, 0.5) << ",\"us_per_msg_p10\":"
          << quantile(perMessage, 0.1) << ",\"us_per_msg_p90\":" << quantile(perMessage, 0.9) << "}";
      line(out.str());
    } else if (verb == "concurrent") {
      const int n = std::min(count, pairs);
      finish.reset(n);
      const auto start = Clock::now();
      for (int j = 0; j < n; ++j) caf::anon_send(pings[j], start_atom::value, text);
      const double wallUs = std::chrono::duration<double, std::micro>(finish.wait() - start).count();
      std::ostringstream out;
      out << "{\"test\":\"concurrent_oneway\",\"pairs\":" << n << ",\"bytes\":" << text.size()
          << ",\"wall_us\":" << wallUs << ",\"msgs_per_s\":" << n * kMessagesPerRun / (wallUs / 1e6) << "}";
      line(out.str());
    } else {
      line("{\"error\":\"unknown command\"}");
    }
  }
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool isPong = argc == 2 && std::string(argv[1]) == "pong";
  const bool isPing = argc == 4 && std::string(argv[1]) == "ping";
  if (!isPong && !isPing) {
    std::fprintf(stderr, "usage: %s pong | ping PORT PAIRS\n", argv[0]);
    return 2;
  }
  caf::actor_system_config config;
  config.load<caf::io::middleman>();
  caf::actor_system system{config};
  return isPong ? pong(system) : ping(system, std::atoi(argv[2]), std::max(1, std::atoi(argv[3])));
}
