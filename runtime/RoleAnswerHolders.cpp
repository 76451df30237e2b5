#include "RoleAnswerHolders.h"

#include <algorithm>
#include <chrono>

#include "OrvelPlatform.h"
#include "Output.h"

std::atomic<RoleAnswerHolders*> RoleAnswerHolders::pinstance{nullptr};

RoleAnswerHolders* RoleAnswerHolders::Instance() {
  static std::once_flag created;
  std::call_once(created,
                 [] { pinstance.store(new RoleAnswerHolders, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

RoleAnswerHolders::RoleAnswerHolders()
    : firstGeneration(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(
              std::chrono::system_clock::now().time_since_epoch())
              .count())) {}

// The caller must hold pMutex. An actor seen for the first time gets firstGeneration, because 0 is
// reserved for answers that may not be kept.
RoleAnswerHolders::Watch& RoleAnswerHolders::watchOf(const std::string& actor) {
  Watch& watch = watches[actor];
  if (watch.generation == 0) watch.generation = firstGeneration;
  return watch;
}

std::uint64_t RoleAnswerHolders::enter(const std::string& actor, RoleAnswerHolder_ptr holder) {
  if (CORBA::is_nil(holder)) return 0;
  std::lock_guard<std::mutex> guard(pMutex);
  Watch& watch = watchOf(actor);
  if (watch.changing > 0) return 0;
  bool known = false;
  // _is_equivalent compares the references here; it asks no one.
  for (const RoleAnswerHolder_var& kept : watch.holders)
    if (kept->_is_equivalent(holder)) known = true;
  if (!known) {
    if (watch.holders.size() >= kMostHoldersPerActor) return 0;
    watch.holders.push_back(RoleAnswerHolder::_duplicate(holder));
  }
  return watch.generation;
}

bool RoleAnswerHolders::stillCurrent(const std::string& actor, std::uint64_t generation) {
  std::lock_guard<std::mutex> guard(pMutex);
  const Watch& watch = watchOf(actor);
  // If enter() gave 100 and a change has since come and gone, the generation is 101 and the answer
  // is rejected, even though nothing is changing now.
  return generation != 0 && watch.changing == 0 && watch.generation == generation;
}

RoleAnswerHolders::Change::Change(const std::string& actorIn) : actor(actorIn) {
  RoleAnswerHolders& self = *Instance();
  std::vector<RoleAnswerHolder_var> told;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(self.pMutex);
    Watch& watch = self.watchOf(actor);
    ++watch.changing;
    generation = ++watch.generation;
    told.swap(watch.holders);
  }
  // A holder that cannot be told (its platform gone or hung) is dropped
  // without a report: what it keeps expires within its trust period. So
  // that holders which do not answer (a hung platform, or a peer that named
  // objects which never answer) cannot hold the change up for long, each
  // gets at most kMostWaitPerHolderMs, and all together the call timeout.
  if (!told.empty()) Output::flush();  // the notices are remote calls
  const auto deadline = std::chrono::steady_clock::now() + totalWait();
  for (const RoleAnswerHolder_var& holder : told) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    omniORB::setClientCallTimeout(
        holder.in(), static_cast<CORBA::ULong>(std::min<long long>(left.count(), kMostWaitPerHolderMs)));
    try {
      holder->forget(actor.c_str(), generation);
    } catch (const CORBA::Exception&) {
    }
  }
}

std::chrono::milliseconds RoleAnswerHolders::Change::totalWait() {
  const int callTimeoutMs = OrvelPlatform::configuration().getCallTimeoutMs();
  return std::chrono::milliseconds(callTimeoutMs > 0 ? callTimeoutMs
                                                     : PropertyReader::kDefaultCallTimeoutMs);
}

RoleAnswerHolders::Change::~Change() {
  RoleAnswerHolders& self = *Instance();
  std::lock_guard<std::mutex> guard(self.pMutex);
  --self.watchOf(actor).changing;
}
