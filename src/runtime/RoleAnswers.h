#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MessengerC.h"

namespace tavrin {

// The answers to role queries about other platforms' actors that this
// platform keeps between messages, so that a message to a member of a role
// does not first wait for a round trip to learn the receiver's role. It is
// also the CORBA object through which the receiving platforms say, before an
// actor's role changes, that an answer is stale.
//
// An answer is trusted for at most trustMs after it was asked for, and for
// no longer than the lease its receiver gave it, so a receiver that hung or
// restarted without saying so is asked again (and noticed) within that time,
// and a receiver that could not reach this platform knows when the answer
// is no longer used; 0 keeps nothing. An answer whose generation a receiver
// already declared stale (the answer and the notice raced) is not kept.
// Safe for many threads at once.
class RoleAnswers : public virtual POA_RoleAnswerHolder {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit RoleAnswers(int trustMs, Now now = Clock::now);

  bool enabled() const { return trust.count() > 0; }
  std::chrono::milliseconds trustPeriod() const { return trust; }
  // The kept answer about actor, while it is trusted.
  std::optional<std::string> current(const std::string& actor) const;
  // Keeps role as the answer about actor of generation, asked for at
  // askedAt and leased for leaseMs; generation 0 is never kept.
  void keep(const std::string& actor, const std::string& role, std::uint64_t generation,
            Clock::time_point askedAt, std::uint32_t leaseMs);
  // Forgets everything about actor: its reference was dropped, so the next
  // answer comes from whatever the name leads to then.
  void drop(const std::string& actor);
  // The actors whose kept answers were used within usedWithin and are in the
  // second half of their trust, or past it: worth asking again before a
  // message has to wait for the answer (refresh-ahead), at most most of
  // them, the nearest to their end first.
  std::vector<std::string> dueForRenewal(std::chrono::milliseconds usedWithin, std::size_t most) const;
  // The receiver does not offer leased_role_answer: it is asked per message.
  void markWithoutRoleAnswers(const std::string& actor);
  bool isWithoutRoleAnswers(const std::string& actor) const;
  Clock::time_point now() const { return clock(); }

  // From a receiving platform: answers about actor below generation are
  // stale. A name longer than a UAN is refused (BAD_PARAM), after a report.
  void forget(const char* actor, CORBA::ULongLong generation) override;

private:
  struct Answer {
    std::string role;
    std::uint64_t generation = 0;
    Clock::time_point trustedUntil;
    // How long it is trusted from when it was asked for.
    Clock::duration span{};
    // When current() last gave it out (the clock's count): written under
    // the shared lock, so atomic.
    mutable std::atomic<Clock::rep> lastUsed{0};
  };

  const std::chrono::milliseconds trust;
  const Now clock;
  // A leaf lock: readers share it.
  mutable std::shared_mutex pMutex;
  // Guarded by pMutex.
  std::unordered_map<std::string, Answer> answers;
  // The lowest generation still current, per actor, from forget. Guarded by
  // pMutex.
  std::unordered_map<std::string, std::uint64_t> staleBelow;
  // Guarded by pMutex.
  std::unordered_set<std::string> withoutRoleAnswers;
};

}  // namespace tavrin
