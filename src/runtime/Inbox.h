#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Events.h"

namespace tavrin {

class Actor;

// The receiving end of the ordered batches of one-way messages (Outbox):
// the ORB may dispatch a channel's requests on several of its threads at
// once, so the batches of one origin are put back in the order of their
// sequence numbers here and handed over one after the other. The thread
// whose batch is next delivers it, and every batch that waited for it; a
// batch that comes early waits, its thread goes back to the ORB. A gap that
// stays open (a request lost on the wire) is given up after kGapMs, with a
// line, so the batches behind it are not held for ever; a batch of such a
// gap that arrives after all is handed over late rather than lost.
class Inbox {
public:
  struct Message {
    // The receiver, found when the batch arrived; null when this process
    // has no actor of that name.
    Actor* actor;
    std::string receiver;
    std::string sender;
    // The message, read from its tag once, where it arrived.
    Events::Tagged tagged;
  };
  using Batch = std::vector<Message>;
  using Deliver = std::function<void(Message&)>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kGapMs{2000};
  // Origins kept at most: beyond it, the idle ones are forgotten first.
  static constexpr std::size_t kMaxOrigins = 4096;
  // Batches one origin may hold early at most, and bytes all origins may
  // hold together; beyond either, the gap is given up.
  static constexpr std::size_t kMaxHeldBatches = 4096;
  static constexpr std::size_t kMaxHeldBytes = 256u << 20;
  // Numbers of given-up gaps one origin remembers, to hand a late one over.
  static constexpr std::size_t kMaxMissing = 4096;
  // Batches delivered back to back whose answers leave together at most.
  static constexpr std::size_t kGatheredBatches = 16;

  // deliver hands one message to its receiver; called on the thread that
  // delivers, never with a lock of the inbox held.
  explicit Inbox(Deliver deliver);
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Takes batch number sequence of origin's epoch: delivers it (and what
  // waited for it) on this thread now, or holds it until its turn.
  void accept(const std::string& origin, std::uint32_t epoch, std::uint64_t sequence, Batch batch);

  // Gives up the gaps that have stayed open for kGapMs by now (the sweeper
  // thread calls it; a test may too).
  void giveUpOldGaps(Clock::time_point now);

private:
  struct Held {
    Batch batch;
    Clock::time_point since;
    std::size_t bytes;
  };
  struct Origin {
    std::uint32_t epoch = 0;
    std::uint64_t expected = 1;
    std::map<std::uint64_t, Held> held;
    // Numbers of this epoch given up without having come, oldest first.
    std::deque<std::uint64_t> missing;
    std::deque<Batch> ready;
    bool delivering = false;
    Clock::time_point lastUsed;
  };

  // Moves what is held into ready, in order, giving up the gaps; under pMutex.
  void releaseHeld(const std::string& name, Origin& origin, const char* why);
  // Moves the batches that follow expected without a gap into ready; under pMutex.
  void releaseInOrder(Origin& origin);
  // Delivers the ready batches of origin until none is left; takes pMutex.
  void drain(const std::string& name);
  // Moves origin's next ready batch into batch; when none is ready, false,
  // and with letGo the origin is no longer being delivered. Takes pMutex.
  bool takeReady(const std::string& name, Batch& batch, bool letGo);
  void forgetIdleOrigins();
  void startSweeper();

  const Deliver deliver;
  // A leaf lock, never held while a message is delivered.
  std::mutex pMutex;
  // Guarded by pMutex.
  std::unordered_map<std::string, Origin> origins;
  std::size_t heldBytes = 0;
  bool sweeperStarted = false;
};

}  // namespace tavrin
