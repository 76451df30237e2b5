#pragma once

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include <tavrin/Actor.h>

namespace tavrin::samples {

// Runs up to a hundred ping/pong pairs at once and reports each pair's time
// from the process-wide timing tables.
class ConcurrentPing : public Actor {
public:
  static constexpr int kSlots = 100;
  // Slot k: start and end, in seconds, of the last finished run of ping k + 1.
  static int startTimes[kSlots];
  static int endTimes[kSlots];

  ConcurrentPing();
  ~ConcurrentPing() override = default;

  void handle(std::string sender, std::string message) override;

  // Writes the slots of the ping with this id; ids outside 1 to 100 have none.
  static void record(int pingId, std::time_t start, std::time_t end);

private:
  void make();
  void startPairs();
  void show();

  // Messages may come from the console and from other platforms at once.
  std::mutex pActorsMutex;
  // Guarded by pActorsMutex, which is never held across a send.
  std::vector<ActorName> actors;
  std::atomic<int> number{0};
};

}  // namespace tavrin::samples
