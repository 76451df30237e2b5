#pragma once

#include <atomic>
#include <mutex>
#include <vector>

class CRBase;

// Keeps this platform's coordinator representatives registered with the
// coordinator across restarts of the coordinator's platform: now and then it
// asks the coordinator for its incarnation, and every representative that
// registered with another incarnation registers again (and so receives the
// current state). One thread for the whole platform, started by the first
// representative that a coordinator answered; it asks less often while the
// coordinator cannot be reached, and not at all while it is on this platform.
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

  static std::atomic<CoordinatorWatch*> pinstance;
  std::mutex pMutex;
  // representatives and running are guarded by pMutex, which is never held
  // across a call.
  std::vector<CRBase*> representatives;
  bool running = false;
};
