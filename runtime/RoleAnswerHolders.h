#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MessengerC.h"

// The platforms that keep answers to role queries about this platform's
// actors (see RoleAnswers), so that they hear before an actor's role
// changes. Each answer has a generation: a role change starts a new one, and
// the holders are told of it, synchronously, before the role changes.
// Answers given while a role is changing have generation 0 and are not kept.
class RoleAnswerHolders {
public:
  static RoleAnswerHolders* Instance();

  // A role change of actor, for the scope of the change: construction tells
  // every holder that the answers they keep are stale and keeps new answers
  // from being kept until the scope ends. It holds no lock while it tells.
  class Change {
  public:
    explicit Change(const std::string& actor);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

  private:
    const std::string& actor;
  };

  // Records holder (unless nil) as keeping an answer about actor, and gives
  // the generation that answer will have; read the answer after this call
  // and hand out the generation only if stillCurrent() then says so.
  std::uint64_t enter(const std::string& actor, RoleAnswerHolder_ptr holder);
  bool stillCurrent(const std::string& actor, std::uint64_t generation);

  // So that no peer grows an actor's list without bound: past this many
  // holders, answers are given with generation 0.
  static constexpr std::size_t kMostHoldersPerActor = 256;

private:
  RoleAnswerHolders();

  struct Watch {
    std::uint64_t generation = 0;
    int changing = 0;
    std::vector<RoleAnswerHolder_var> holders;
  };
  Watch& watchOf(const std::string& actor);

  static std::atomic<RoleAnswerHolders*> pinstance;
  // Generations start from the time this process started, so those of a
  // restarted platform stay above what holders learnt of its predecessor.
  const std::uint64_t firstGeneration;
  // A leaf lock: no call is made under it.
  std::mutex pMutex;
  // Guarded by pMutex.
  std::map<std::string, Watch> watches;
};
