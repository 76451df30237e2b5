// The representatives' share of one check of a message, the part of the
// path that carries the whole message text several times: the "check" the
// role representative reads, the "ask" it builds from the message and the
// coordinator representative reads. Each case runs it once with texts that
// are borrowed (every read copies its fields, the ask copies the message)
// and once with texts handed on (the message keeps one buffer throughout),
// which is what the representatives do.
//
//   bench/events_bench [--benchmark_filter=...]
//
// Argument of each case: the length of the message text.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <utility>

#include "Events.h"

using namespace tavrin;

namespace {

const std::string kReceiver = "uan:PongActor:localhost:1";
const std::string kSender = "uan:PingActor:pinger:1";
const std::string kSenderRole = "PingRole";
const std::string kReceiverRole = "PongRole";

std::string digits(std::size_t length) {
  std::string text(length, '0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

void checkWithBorrowedTexts(benchmark::State& state) {
  const std::string message = digits(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::string check = Events::check(kReceiver, message, kSender, kSenderRole, kReceiverRole);
    Events::Event read = Events::read(check);
    const std::string operation = read.take(2);
    const std::string ask = Events::ask(kSenderRole, operation, read.field(3), read.field(5), read.field(6));
    Events::Event asked = Events::read(ask);
    benchmark::DoNotOptimize(asked.take(3));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void checkWithTextsHandedOn(benchmark::State& state) {
  const std::string message = digits(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string check = Events::check(kReceiver, message, kSender, kSenderRole, kReceiverRole);
    Events::Event read = Events::read(std::move(check));
    std::string ask = Events::ask(kSenderRole, read.take(2), read.field(3), read.field(5), read.field(6));
    Events::Event asked = Events::read(std::move(ask));
    benchmark::DoNotOptimize(asked.take(3));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(checkWithBorrowedTexts)->Arg(999)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(checkWithTextsHandedOn)->Arg(999)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  // Freeing a large text at the top of this single-threaded program's heap
  // gives memory back to the system and the next one takes it again, which
  // would dominate the borrowed case; the platforms' ORB threads made no
  // such calls in the ping/pong runs measured, so it is switched off here.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
