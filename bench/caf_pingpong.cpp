// CAF 0.17 remote actors doing what bench/bare_orb and the platform's ping
// and pong do, for the side-by-side table: texts between two processes over
// CAF's middleman (one TCP connection between the two actor systems).
//
//   caf_pingpong pong [THREADS]   publishes a factory of pong actors on a free
//                               loopback port, prints "port N" and "ready"
//   caf_pingpong ping PORT PAIRS [THREADS]  asks that factory for PAIRS pong
//                               actors, spawns a ping actor for each, prints
//                               "ready" and reads commands from standard input:
//   size BYTES       length of the text of the following commands (999)
//   oneway RUNS      RUNS runs of 10 messages on pair 1, one after another
//   concurrent N [M] pairs 1..N each run M messages (10), started together
//   quit
// THREADS sets the scheduler's workers (scheduler.max-threads; CAF's default
// is one per core), as one tunes CAF for a machine and a load.
// A pong answers each text with the same text; a ping sends the next text
// from its handler, so no thread of the program's own is between messages.
// Each run's end is stamped by the ping actor that receives its last text.
// Each command answers with one JSON line, in the form of bare_orb's.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "caf/all.hpp"
#include "caf/io/all.hpp"

namespace {

using bench::Clock;
using bench::Finish;
using bench::kMessagesPerRun;
using bench::line;
using start_atom = caf::atom_constant<caf::atom("start")>;
using pongs_atom = caf::atom_constant<caf::atom("pongs")>;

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
  int messages = kMessagesPerRun;
};

caf::behavior pingActor(caf::stateful_actor<PingState>* self, caf::actor pong, Finish* finish) {
  self->state.pong = std::move(pong);
  return {
      [=](start_atom, const std::string& text, int messages) {
        self->state.received = 0;
        self->state.messages = messages;
        self->send(self->state.pong, text);
      },
      [=](std::string& text) {
        // Each text received ends a round trip of two messages.
        if (2 * ++self->state.received < self->state.messages) {
          self->send(self->state.pong, std::move(text));
          return;
        }
        finish->one();
      },
  };
}

int pong(caf::actor_system& system) {
  auto port = system.middleman().publish(system.spawn(pongFactory), 0, "127.0.0.1");
  if (!port) {
    std::fprintf(stderr, "caf_pingpong: cannot publish: %s\n", system.render(port.error()).c_str());
    return 1;
  }
  line("port " + std::to_string(*port));
  line("ready");
  std::string verb;
  int count = 0;
  while (bench::readCommand(verb, count)) {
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
  line("ready");
  bench::servePingCommands(pairs, {[&](const std::string& text) {
                                     finish.reset(1);
                                     const auto start = Clock::now();
                                     caf::anon_send(pings[0], start_atom::value, text, kMessagesPerRun);
                                     return bench::microsBetween(start, finish.wait());
                                   },
                                   [&](int n, const std::string& text, int messages) {
                                     finish.reset(n);
                                     const auto start = Clock::now();
                                     for (int j = 0; j < n; ++j)
                                       caf::anon_send(pings[j], start_atom::value, text, messages);
                                     return bench::microsBetween(start, finish.wait());
                                   },
                                   nullptr});
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool isPong = (argc == 2 || argc == 3) && std::string(argv[1]) == "pong";
  const bool isPing = (argc == 4 || argc == 5) && std::string(argv[1]) == "ping";
  if (!isPong && !isPing) {
    std::fprintf(stderr, "usage: %s pong [THREADS] | ping PORT PAIRS [THREADS]\n", argv[0]);
    return 2;
  }
  caf::actor_system_config config;
  const int threadsArgument = isPong ? 2 : 4;
  if (argc > threadsArgument)
    config.set("scheduler.max-threads",
               static_cast<std::size_t>(std::max(1, std::atoi(argv[threadsArgument]))));
  config.load<caf::io::middleman>();
  caf::actor_system system{config};
  return isPong ? pong(system) : ping(system, std::atoi(argv[2]), std::max(1, std::atoi(argv[3])));
}
