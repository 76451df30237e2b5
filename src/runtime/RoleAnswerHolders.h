#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MessengerC.h"

namespace tavrin {

// The platforms that keep answers to role queries about this platform's
// actors (see RoleAnswers), so that they hear before an actor's role
// changes. Each answer has a generation: a role change starts a new one, and
// the holders are told of it, synchronously, before the role changes.
// Answers given while a role is changing have generation 0 and are not kept.
//
// Each answer is leased: its holder keeps it for at most the lease, counted
// from before it asked, so this side, which counts from when it handed the
// answer out, knows when the answer is no longer used without hearing from
// the holder. A role change that cannot tell a holder (its platform gone,
// hung, or behind a firewall) waits until that holder's lease has run out,
// so no check anywhere uses the old role once the change is done.
class RoleAnswerHolders {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using SleepUntil = std::function<void(Clock::time_point)>;

  static RoleAnswerHolders* Instance();

  // Leases of leaseMs (0: no answer is kept), on the given clock; a role
  // change waits with sleepUntil. The platform's one instance leases for
  // its ROLE_ANSWER_TRUST_MS on the steady clock.
  RoleAnswerHolders(std::uint32_t leaseMs, Now now, SleepUntil sleepUntil);

  // A role change of actor, for the scope of the change: construction tells
  // every holder that the answers they keep are stale, waits for the leases
  // of those it could not tell, and keeps new answers from being kept until
  // the scope ends. It holds no lock while it tells or waits.
  class Change {
  public:
    explicit Change(const std::string& actor, RoleAnswerHolders& holders = *Instance());
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

  private:
    const std::string& actor;
    RoleAnswerHolders& holders;
  };

  // Records holder (unless nil) as keeping an answer about actor, leased
  // from now, and gives the generation that answer will have; read the
  // answer after this call and hand out the generation only if
  // stillCurrent() then says so.
  std::uint64_t enter(const std::string& actor, RoleAnswerHolder_ptr holder);
  bool stillCurrent(const std::string& actor, std::uint64_t generation);
  std::uint32_t leaseMs() const { return lease; }

  // So that no peer grows an actor's list without bound: past this many
  // holders, answers are given with generation 0.
  static constexpr std::size_t kMostHoldersPerActor = 256;
  // The longest a role change waits for one holder to hear of it, so that
  // one that does not answer does not keep the others from being told; its
  // lease is waited for all the same.
  static constexpr int kMostWaitPerHolderMs = 1000;

private:
  struct Holder {
    RoleAnswerHolder_var reference;
    // When the last answer handed to it has run out.
    Clock::time_point leaseEnd;
  };
  struct Watch {
    std::uint64_t generation = 0;
    int changing = 0;
    std::vector<Holder> holders;
  };
  Watch& watchOf(const std::string& actor);
  // Tells each holder of generation; gives the latest lease end of those
  // that could not be told (the epoch when all were).
  Clock::time_point tell(const std::string& actor, std::uint64_t generation, const std::vector<Holder>& told);

  static std::atomic<RoleAnswerHolders*> pinstance;
  const std::uint32_t lease;
  const Now clock;
  const SleepUntil sleepUntil;
  // Generations start from the time this process started, so those of a
  // restarted platform stay above what holders learnt of its predecessor.
  const std::uint64_t firstGeneration;
  // A leaf lock: no call is made under it.
  std::mutex pMutex;
  // Guarded by pMutex.
  std::map<std::string, Watch> watches;
};

}  // namespace tavrin
