/*
 * Makes large messages wait for room in a shared byte budget and reports the bytes of messages of
 * every size to the counters. A ticket's constructor may block in take; its destructor gives back
 * what was held and wakes the waiters. A refused ticket is still constructed, so its user must ask
 * admitted before going on.
 */
#include "InFlight.h"

#include <algorithm>

#include "MadeOnce.h"
#include "Output.h"
#include "PlatformCounters.h"
#include "PlatformSettings.h"

namespace tavrin {

namespace {

// Room for this many messages of the largest size at once.
constexpr std::size_t kLargestMessagesAtOnce = 4;

std::chrono::milliseconds longestWait() {
  // A timeout of zero or less would put the deadline at or before now, so the default replaces it.
  const int timeoutMs = PlatformSettings::configuration().getCallTimeoutMs();
  return std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : PropertyReader::kDefaultCallTimeoutMs);
}

}  // namespace

std::atomic<InFlight*> InFlight::pinstance{nullptr};

InFlight* InFlight::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new InFlight; });
}

InFlight::Ticket::Ticket(std::size_t size) : bytes(size) {
  PlatformCounters::inFlight(static_cast<std::int64_t>(bytes));
  if (bytes < kLargeBytes) return;
  held = Instance()->take(bytes, std::chrono::steady_clock::now() + longestWait());
  if (held == 0) {
    PlatformCounters::refused(PlatformCounters::Refusal::Budget);
    Output::error("A message of " + std::to_string(bytes) +
                  " bytes is refused: large messages filled the platform's budget for longer than "
                  "the call timeout.");
  }
}

InFlight::Ticket::~Ticket() {
  PlatformCounters::inFlight(-static_cast<std::int64_t>(bytes));
  if (held > 0) Instance()->give(held);
}

std::size_t InFlight::budget() const {
  return kLargestMessagesAtOnce *
         static_cast<std::size_t>(PlatformSettings::configuration().getMaxMessageBytes());
}

std::size_t InFlight::take(std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
  // One message alone always fits, whatever the budget.
  const std::size_t wanted = std::min(bytes, budget());
  std::unique_lock<std::mutex> guard(pMutex);
  // With a budget of four largest messages and three and a half in use, another of the largest
  // size waits until half of one is given back.
  const bool room =
      freed.wait_until(guard, deadline, [&] { return inUse == 0 || inUse + wanted <= budget(); });
  if (!room) return 0;
  inUse += wanted;
  return wanted;
}

void InFlight::give(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> guard(pMutex);
    inUse -= bytes;
  }
  // Waiters want different amounts, so all are woken: a single one might not fit where another
  // would.
  freed.notify_all();
}

}  // namespace tavrin
