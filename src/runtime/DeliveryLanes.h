#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "FunctionRef.h"

namespace tavrin {

class Actor;

// Keeps the one-way messages of one sender to one receiver in the order they
// were sent: a lane per (receiver, sender), through which each delivery
// runs. A delivery whose lane is idle runs at once on the calling thread; one
// whose lane is busy (its earlier message is still being handled, on another
// thread or further up this thread's own stack) waits behind it, and the
// thread that runs the lane hands it over when the one before is done. So a
// handler that sends, through a chain of local actors, back into a lane
// that is running on its own thread queues the message instead of nesting
// it: it neither deadlocks nor overtakes the message being handled, and a
// local ping/pong runs any number of rounds at a bounded depth (a
// trampoline). Lanes of different senders run at once; an actor that
// handles one message at a time has a single lane for all its senders.
//
// An actor that sends to itself from its own handler queues each message
// behind the one running, so such a loop would run for ever on one thread
// (a peer that names a pong as its own sender starts one): a lane whose
// receiver is its own sender takes at most kMaxSelfRounds messages in one
// run, and the next is refused.
//
// A lane exists only while it runs: the map holds the messages waiting
// behind each running lane.
class DeliveryLanes {
public:
  using Delivery = std::function<void()>;
  enum class Run { Ran, Queued, Refused };

  static constexpr int kMaxSelfRounds = 100;

  static DeliveryLanes* Instance();

  // Runs a delivery in the lane of (receiver, sender): now(), on this
  // thread, when the lane is idle (then what queued behind it meanwhile,
  // before this returns); otherwise the delivery that later() makes (a copy
  // of what now() reads by reference) waits behind the lane's earlier
  // messages; Refused (and nothing runs) for one round too many of an
  // actor sending to itself.
  Run run(const Actor& receiver, const std::string& sender, FunctionRef<void()> now,
          FunctionRef<Delivery()> later);

  // Lanes running now (for tests and the status report).
  std::size_t running();

private:
  DeliveryLanes() = default;

  // The sender's text is the caller's: a lane is in the map only while the
  // run() that made it has not returned.
  struct Key {
    const Actor* receiver;
    std::string_view sender;
    bool operator==(const Key& other) const { return receiver == other.receiver && sender == other.sender; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // Runs what waits behind the lane of key, then lets go of it.
  void drain(const Key& key);
  // Moves the lane's next delivery into next; when none waits, false, and
  // with letGo the lane is idle from then on.
  bool takeNext(const Key& key, Delivery& next, bool letGo);

  static std::atomic<DeliveryLanes*> pinstance;
  struct Lane {
    // Made for the first delivery that waits: most lanes run one message
    // and none waits behind it (an empty deque allocates).
    std::unique_ptr<std::deque<Delivery>> waiting;
    // Deliveries queued in this run of the lane.
    int rounds = 0;
  };
  // The lanes in shards by key, each with its own lock, so that deliveries
  // on many threads at once do not all wait for one.
  struct Shard {
    // A leaf lock, never held while a delivery runs.
    std::mutex pMutex;
    // Guarded by pMutex: the deliveries waiting behind each running lane.
    std::unordered_map<Key, Lane, KeyHash> lanes;
  };
  static constexpr std::size_t kShards = 32;
  Shard& shardOf(const Key& key);
  std::array<Shard, kShards> shards;
};

}  // namespace tavrin
