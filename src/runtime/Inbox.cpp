#include "Inbox.h"

#include <algorithm>

#include "Outbox.h"
#include "Output.h"

namespace tavrin {

constexpr std::chrono::milliseconds Inbox::kGapMs;
constexpr std::size_t Inbox::kMaxOrigins;
constexpr std::size_t Inbox::kMaxHeldBatches;
constexpr std::size_t Inbox::kMaxHeldBytes;
constexpr std::size_t Inbox::kMaxMissing;
constexpr std::size_t Inbox::kGatheredBatches;

namespace {

std::size_t bytesOf(const Inbox::Batch& batch) {
  std::size_t bytes = 0;
  for (const Inbox::Message& message : batch)
    bytes += message.tagged.message.size() + message.receiver.size();
  return bytes;
}

}  // namespace

Inbox::Inbox(Deliver deliverIn) : deliver(std::move(deliverIn)) {}

void Inbox::accept(const std::string& name, std::uint32_t epoch, std::uint64_t sequence, Batch batch) {
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    if (origins.size() >= kMaxOrigins && origins.find(name) == origins.end()) forgetIdleOrigins();
    Origin& origin = origins[name];
    origin.lastUsed = Clock::now();
    if (epoch > origin.epoch) {
      // The sender started afresh (after a failure, or as a new process):
      // what it numbered before is handed over first, and nothing of the
      // earlier numbering is waited for.
      if (!origin.held.empty()) releaseHeld(name, origin, "the sender started a new epoch");
      origin.epoch = epoch;
      origin.expected = 1;
      origin.missing.clear();
    }
    if (epoch < origin.epoch) {
      // Late, of an epoch given up already: in no order with the rest.
      origin.ready.push_back(std::move(batch));
    } else if (sequence < origin.expected) {
      const auto late = std::find(origin.missing.begin(), origin.missing.end(), sequence);
      if (late == origin.missing.end()) {
        Output::error("A batch of one-way messages came twice (number " + std::to_string(sequence) +
                      " from " + Output::excerpt(name) + "): it is dropped.");
        return;
      }
      // Its gap was given up: late, but not lost.
      origin.missing.erase(late);
      origin.ready.push_back(std::move(batch));
    } else if (sequence > origin.expected) {
      const std::size_t bytes = bytesOf(batch);
      heldBytes += bytes;
      origin.held.emplace(sequence, Held{std::move(batch), origin.lastUsed, bytes});
      if (origin.held.size() > kMaxHeldBatches || heldBytes > kMaxHeldBytes)
        releaseHeld(name, origin, "too many batches came early");
      else
        startSweeper();
    } else {
      origin.ready.push_back(std::move(batch));
      ++origin.expected;
      releaseInOrder(origin);
    }
    if (origin.delivering || origin.ready.empty()) return;
    origin.delivering = true;
  }
  drain(name);
}

void Inbox::releaseInOrder(Origin& origin) {
  for (auto next = origin.held.begin(); next != origin.held.end() && next->first == origin.expected;
       next = origin.held.erase(next)) {
    origin.ready.push_back(std::move(next->second.batch));
    heldBytes -= next->second.bytes;
    ++origin.expected;
  }
}

void Inbox::releaseHeld(const std::string& name, Origin& origin, const char* why) {
  const std::uint64_t firstMissing = origin.expected;
  const std::uint64_t lastMissing = origin.held.begin()->first - 1;
  Output::error("Batches " + std::to_string(firstMissing) + " to " + std::to_string(lastMissing) +
                " of one-way messages from " + Output::excerpt(name) + " never arrived (" + why +
                "): the ones after them are handed over.");
  for (auto& [sequence, held] : origin.held) {
    // Only the last kMaxMissing numbers of a gap are remembered: a peer
    // decides how wide it is.
    const std::uint64_t from =
        sequence - origin.expected > kMaxMissing ? sequence - kMaxMissing : origin.expected;
    for (std::uint64_t gap = from; gap < sequence; ++gap) {
      origin.missing.push_back(gap);
      if (origin.missing.size() > kMaxMissing) origin.missing.pop_front();
    }
    origin.ready.push_back(std::move(held.batch));
    heldBytes -= held.bytes;
    origin.expected = sequence + 1;
  }
  origin.held.clear();
}

bool Inbox::takeReady(const std::string& name, Batch& batch, bool letGo) {
  const std::lock_guard<std::mutex> guard(pMutex);
  Origin& origin = origins[name];
  if (origin.ready.empty()) {
    if (letGo) origin.delivering = false;
    return false;
  }
  batch = std::move(origin.ready.front());
  origin.ready.pop_front();
  return true;
}

void Inbox::drain(const std::string& name) {
  Batch batch;
  while (takeReady(name, batch, true)) {
    // The answers to the batches delivered back to back gather and leave
    // together once none waits (or kGatheredBatches were delivered).
    const Outbox::Gathering answers;
    std::size_t delivered = 0;
    do {
      for (Message& message : batch) deliver(message);
      // The batch's lines go out before those of the next, which another
      // thread may deliver once this one lets go of the origin.
      Output::flush();
    } while (++delivered < kGatheredBatches && takeReady(name, batch, false));
  }
}

void Inbox::giveUpOldGaps(Clock::time_point now) {
  std::vector<std::string> freed;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    for (auto& [name, origin] : origins) {
      if (origin.held.empty() || now - origin.held.begin()->second.since < kGapMs) continue;
      releaseHeld(name, origin, "none came in time");
      if (!origin.delivering) {
        origin.delivering = true;
        freed.push_back(name);
      }
    }
  }
  for (const std::string& name : freed) drain(name);
}

void Inbox::forgetIdleOrigins() {
  for (auto origin = origins.begin(); origin != origins.end();) {
    const Origin& state = origin->second;
    if (!state.delivering && state.held.empty() && state.ready.empty())
      origin = origins.erase(origin);
    else
      ++origin;
  }
}

void Inbox::startSweeper() {
  if (sweeperStarted) return;
  sweeperStarted = true;
  std::thread([this] {
    for (;;) {
      std::this_thread::sleep_for(kGapMs / 4);
      giveUpOldGaps(Clock::now());
    }
  }).detach();
}

}  // namespace tavrin
