/*
 * Hands out generation numbers for leased role answers and withdraws those answers before a role
 * changes. A caller runs enter, reads the answer, then asks stillCurrent; a Change begun in
 * between has raised the generation, so the check fails. Change takes the actor's holder list
 * under pMutex, notifies the holders with the lock released, and sleeps until the last lease it
 * could not withdraw has ended.
 */
#include "RoleAnswerHolders.h"

#include <algorithm>
#include <thread>

#include "MadeOnce.h"
#include "Output.h"
#include "PlatformSettings.h"

namespace tavrin {

std::atomic<RoleAnswerHolders*> RoleAnswerHolders::pinstance{nullptr};

RoleAnswerHolders* RoleAnswerHolders::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] {
    const int trustMs = PlatformSettings::configuration().getRoleAnswerTrustMs();
    return new RoleAnswerHolders(static_cast<std::uint32_t>(std::max(trustMs, 0)), Clock::now,
                                 [](Clock::time_point until) { std::this_thread::sleep_until(until); });
  });
}

RoleAnswerHolders::RoleAnswerHolders(std::uint32_t leaseMs, Now now, SleepUntil sleep)
    : lease(leaseMs),
      clock(std::move(now)),
      sleepUntil(std::move(sleep)),
      firstGeneration(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count())) {}

// The caller holds pMutex. A new Watch has generation 0, the mark of an answer not to be kept, so
// it gets firstGeneration before use.
RoleAnswerHolders::Watch& RoleAnswerHolders::watchOf(const std::string& actor) {
  Watch& watch = watches[actor];
  if (watch.generation == 0) watch.generation = firstGeneration;
  return watch;
}

std::uint64_t RoleAnswerHolders::enter(const std::string& actor, RoleAnswerHolder_ptr holder) {
  if (CORBA::is_nil(holder) || lease == 0) return 0;
  const Clock::time_point leaseEnd = clock() + std::chrono::milliseconds(lease);
  std::lock_guard<std::mutex> guard(pMutex);
  Watch& watch = watchOf(actor);
  // The change under way has already taken the holder list, so a holder added now would miss its
  // notice.
  if (watch.changing > 0) return 0;
  // _is_equivalent compares the references here; it asks no one.
  const auto known = std::find_if(watch.holders.begin(), watch.holders.end(),
                                  [&](const Holder& kept) { return kept.reference->_is_equivalent(holder); });
  if (known != watch.holders.end()) {
    known->leaseEnd = leaseEnd;
  } else {
    // The limit stops new holders only; one already listed still renews its lease above.
    if (watch.holders.size() >= kMostHoldersPerActor) return 0;
    watch.holders.push_back(Holder{RoleAnswerHolder::_duplicate(holder), leaseEnd});
  }
  return watch.generation;
}

bool RoleAnswerHolders::stillCurrent(const std::string& actor, std::uint64_t generation) {
  std::lock_guard<std::mutex> guard(pMutex);
  const Watch& watch = watchOf(actor);
  return generation != 0 && watch.changing == 0 && watch.generation == generation;
}

RoleAnswerHolders::Clock::time_point RoleAnswerHolders::tell(const std::string& actor,
                                                             std::uint64_t generation,
                                                             const std::vector<Holder>& told) {
  Clock::time_point untold{};
  if (!told.empty()) Output::writeNow();  // the notices are remote calls
  for (const Holder& holder : told) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(holder.leaseEnd - clock()).count();
    // An answer whose lease has run out is no longer used: nothing to tell.
    if (left <= 0) continue;
    // With 400 ms of lease left the call may take 400 ms, with 5000 ms left only 1000. The check
    // above also keeps out 0, which omniORB takes as no timeout.
    omniORB::setClientCallTimeout(holder.reference.in(),
                                  static_cast<CORBA::ULong>(std::min<long long>(left, kMostWaitPerHolderMs)));
    try {
      holder.reference->forget(actor.c_str(), generation);
    } catch (const CORBA::Exception&) {
      // Not a failure to report: the change waits for this lease instead.
      untold = std::max(untold, holder.leaseEnd);
    }
  }
  return untold;
}

RoleAnswerHolders::Change::Change(const std::string& actorIn, RoleAnswerHolders& holdersIn)
    : actor(actorIn), holders(holdersIn) {
  std::vector<Holder> told;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(holders.pMutex);
    Watch& watch = holders.watchOf(actor);
    // A count, not a flag: when two changes of one actor overlap, answers stay unkept until both
    // have ended.
    ++watch.changing;
    generation = ++watch.generation;
    // Empties the list, so a holder must enter again to hear of the next change.
    told.swap(watch.holders);
  }
  const Clock::time_point untold = holders.tell(actor, generation, told);
  const Clock::time_point now = holders.clock();
  // Also taken when every holder was told, as untold is then the clock's epoch.
  if (untold <= now) return;
  const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(untold - now).count();
  // The change (and the command or message that made it) is held up for
  // as long as the lease: the operator sees why.
  Output::error(actor + " changes its role in " + std::to_string(waitMs) +
                " ms: a platform that keeps its role answer could not be told of the change, so the "
                "change waits until that answer's lease runs out.");
  holders.sleepUntil(untold);
}

// The generation stays as raised, so new answers carry the number the holders were told.
RoleAnswerHolders::Change::~Change() {
  std::lock_guard<std::mutex> guard(holders.pMutex);
  --holders.watchOf(actor).changing;
}

}  // namespace tavrin
