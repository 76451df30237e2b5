#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Events.h"
#include "LastingFailure.h"

class CRBase;

// Keeps this platform's coordinator representatives registered with the
// coordinator across restarts of the coordinator's platform, and across
// their own drops: now and then it asks the coordinator for its incarnation
// and whether one representative is registered, in turn; every
// representative that registered with another incarnation, or that the
// coordinator dropped while it could not be reached, registers again (and
// so receives the current state). One thread for the whole platform,
// started by the first representative that a coordinator answered; it asks
// less often while the coordinator cannot be reached (reporting that once
// when it starts and once when it ends, not at every attempt), and not at
// all while it is on this platform.
class CoordinatorWatch {
public:
  static CoordinatorWatch* Instance();

  // Watches representative from now on, if a coordinator answered its
  // registration (one that knows no incarnations leaves nothing to watch).
  void watch(CRBase* representative);

private:
  CoordinatorWatch() = default;
  void run();
  std::vector<CRBase*> watched();
  // The coordinator's answer to an incarnation query about one
  // representative; nothing (counted in calls) when it cannot be had.
  std::optional<Events::Event> ask(CRBase& about, LastingFailure& calls);
  bool isDropped(CRBase& representative, LastingFailure& calls);

  static std::atomic<CoordinatorWatch*> pinstance;
  std::mutex pMutex;
  // representatives and running are guarded by pMutex, which is never held
  // across a call.
  std::vector<CRBase*> representatives;
  bool running = false;
};
