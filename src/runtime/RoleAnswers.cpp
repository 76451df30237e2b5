/*
 * Keeps the last known role per actor name and decides how long it may be given out. keep() files
 * an answer with its generation and end time, current() gives it out until then and notes the use,
 * and dueForRenewal() picks by those notes which to ask again. forget() raises a floor of
 * generations per actor, and keep() refuses an answer that arrives below it. Look-ups share
 * pMutex; changes hold it alone.
 */
#include "RoleAnswers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ActorName.h"
#include "Output.h"

namespace tavrin {

namespace {

// Notices may name actors this platform never asked about; past this many
// the floors of actors without a kept answer go, so no peer grows the table
// without bound (an answer of such an actor racing its notice is then kept,
// for the trust period at most).
constexpr std::size_t kMostFloors = 4096;

}  // namespace

RoleAnswers::RoleAnswers(int trustMs, Now now) : trust(trustMs), clock(std::move(now)) {}

std::optional<std::string> RoleAnswers::current(const std::string& actor) const {
  if (!enabled()) return std::nullopt;
  // Read before the lock is taken, so an injected clock never runs under pMutex.
  const Clock::time_point now = clock();
  std::shared_lock<std::shared_mutex> guard(pMutex);
  const auto found = answers.find(actor);
  if (found == answers.end() || now >= found->second.trustedUntil) return std::nullopt;
  // Relaxed is enough: no other data is published through this value, it only ranks answers for
  // renewal.
  found->second.lastUsed.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  return found->second.role;
}

std::vector<std::string> RoleAnswers::dueForRenewal(std::chrono::milliseconds usedWithin,
                                                    std::size_t most) const {
  if (!enabled()) return {};
  const Clock::time_point now = clock();
  std::vector<std::pair<Clock::time_point, std::string>> due;
  {
    std::shared_lock<std::shared_mutex> guard(pMutex);
    for (const auto& [actor, answer] : answers) {
      const Clock::time_point lastUsed{Clock::duration(answer.lastUsed.load(std::memory_order_relaxed))};
      // Asked at 0 s with a span of 60 s, an answer passes from 30 s on, provided it was used
      // recently enough.
      if (now - lastUsed > usedWithin || now < answer.trustedUntil - answer.span / 2) continue;
      due.emplace_back(answer.trustedUntil, actor);
    }
  }
  // Sorted outside the lock, on copies: by end of trust, then by name where two ends are equal.
  std::sort(due.begin(), due.end());
  if (due.size() > most) due.resize(most);
  std::vector<std::string> actors;
  actors.reserve(due.size());
  for (auto& [until, actor] : due) actors.push_back(std::move(actor));
  return actors;
}

void RoleAnswers::keep(const std::string& actor, const std::string& role, std::uint64_t generation,
                       Clock::time_point askedAt, std::uint32_t leaseMs) {
  if (!enabled() || generation == 0 || leaseMs == 0 || !ActorName::fitsUan(actor.size())) return;
  // Counted from the asking, not the arrival, so the round trip uses up trust: asked at 100 s with
  // a lease of 20 s and a longer trust period, it ends at 120 s even if it came at 103 s.
  const Clock::time_point trustedUntil =
      askedAt + std::min<std::chrono::milliseconds>(trust, std::chrono::milliseconds(leaseMs));
  std::unique_lock<std::shared_mutex> guard(pMutex);
  const auto floor = staleBelow.find(actor);
  if (floor != staleBelow.end() && generation < floor->second) return;
  // A new entry starts at generation 0, below whatever gets this far, so it passes the next check.
  // An equal generation passes too, which lets a renewal set a new end.
  Answer& kept = answers[actor];
  // Of two answers racing in, the later generation wins.
  if (kept.generation > generation) return;
  kept.role = role;
  kept.generation = generation;
  kept.trustedUntil = trustedUntil;
  kept.span = trustedUntil - askedAt;
  // It was asked for because it was wanted.
  const Clock::rep asked = askedAt.time_since_epoch().count();
  // Moves forward only: a use noted while the question was under way is not set back.
  if (kept.lastUsed.load(std::memory_order_relaxed) < asked)
    kept.lastUsed.store(asked, std::memory_order_relaxed);
}

void RoleAnswers::drop(const std::string& actor) {
  std::unique_lock<std::shared_mutex> guard(pMutex);
  answers.erase(actor);
  // A floor left behind would refuse a lower generation from whatever bears the name next.
  staleBelow.erase(actor);
  withoutRoleAnswers.erase(actor);
}

void RoleAnswers::markWithoutRoleAnswers(const std::string& actor) {
  std::unique_lock<std::shared_mutex> guard(pMutex);
  withoutRoleAnswers.insert(actor);
}

bool RoleAnswers::isWithoutRoleAnswers(const std::string& actor) const {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  return withoutRoleAnswers.count(actor) != 0;
}

void RoleAnswers::forget(const char* actor, CORBA::ULongLong generation) {
  const std::size_t length = std::strlen(actor);
  if (!ActorName::fitsUan(length)) {
    Output::error("RoleAnswerHolder.forget() refuses the actor name " + ActorName::tooLongToKeep(actor));
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  }
  const std::string name(actor, length);
  std::unique_lock<std::shared_mutex> guard(pMutex);
  if (staleBelow.size() >= kMostFloors) {
    for (auto floor = staleBelow.begin(); floor != staleBelow.end();)
      floor = answers.count(floor->first) != 0 ? std::next(floor) : staleBelow.erase(floor);
  }
  std::uint64_t& floor = staleBelow[name];
  // A floor only rises, so notices may come out of order. With a floor of 5, a kept answer of
  // generation 4 goes and one of 5 stays.
  if (generation > floor) floor = generation;
  const auto found = answers.find(name);
  if (found != answers.end() && found->second.generation < floor) answers.erase(found);
}

}  // namespace tavrin
