/*
 * Runs deliveries with equal keys one after another, while different keys may run on different
 * threads. The map entry itself is the busy mark: the run call that inserts it owns the lane,
 * calls now and then drains, while a call that finds it there queues a closure and returns. The
 * entry is erased under the same lock that finds the queue empty, so no delivery can join a lane
 * that nobody will drain.
 */
#include "DeliveryLanes.h"

#include "Actor.h"
#include "MadeOnce.h"
#include "Output.h"

namespace tavrin {

std::atomic<DeliveryLanes*> DeliveryLanes::pinstance{nullptr};
constexpr int DeliveryLanes::kMaxSelfRounds;
constexpr std::size_t DeliveryLanes::kShards;

DeliveryLanes* DeliveryLanes::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new DeliveryLanes; });
}

std::size_t DeliveryLanes::KeyHash::operator()(const Key& key) const {
  return std::hash<const Actor*>()(key.receiver) ^ (std::hash<std::string_view>()(key.sender) << 1);
}

DeliveryLanes::Run DeliveryLanes::run(const Actor& receiver, const std::string& sender,
                                      FunctionRef<void()> now, FunctionRef<Delivery()> later) {
  Key key{&receiver, receiver.handlesOneAtATime() ? std::string_view() : std::string_view(sender)};
  {
    Shard& shard = shardOf(key);
    std::unique_lock<std::mutex> lock(shard.pMutex);
    auto [lane, idle] = shard.lanes.try_emplace(key);
    if (!idle) {
      // The message that opened the lane is not counted: 99 more can queue behind it, which makes
      // 100 in the run, and the next one brings rounds to 100 and is refused.
      if (key.sender == receiver.uan() && ++lane->second.rounds >= kMaxSelfRounds) return Run::Refused;
      std::unique_ptr<std::deque<Delivery>>& waiting = lane->second.waiting;
      if (!waiting) waiting = std::make_unique<std::deque<Delivery>>();
      waiting->push_back(later());
      lock.unlock();
      // What this thread wrote about the message goes out before what the
      // lane's thread writes next.
      Output::flush();
      return Run::Queued;
    }
  }
  now();
  drain(key);
  return Run::Ran;
}

DeliveryLanes::Shard& DeliveryLanes::shardOf(const Key& key) { return shards[KeyHash()(key) % kShards]; }

bool DeliveryLanes::takeNext(const Key& key, Delivery& next, bool letGo) {
  Shard& shard = shardOf(key);
  const std::lock_guard<std::mutex> guard(shard.pMutex);
  auto lane = shard.lanes.find(key);
  std::deque<Delivery>* waiting = lane->second.waiting.get();
  if (waiting != nullptr && !waiting->empty()) {
    next = std::move(waiting->front());
    waiting->pop_front();
    return true;
  }
  if (letGo) shard.lanes.erase(lane);
  return false;
}

void DeliveryLanes::drain(const Key& key) {
  Delivery next;
  for (;;) {
    // The first look keeps the lane, so the flush happens while the lane is still owned; the
    // second is needed because a message may have queued during that flush.
    if (!takeNext(key, next, false)) {
      // The handlers' lines go out before those of the lane's next message,
      // which another thread may run once this one lets go of the lane.
      Output::flush();
      if (!takeNext(key, next, true)) return;
    }
    next();
  }
}

// The shards are locked one by one, so under load the sum is no snapshot of a single moment.
std::size_t DeliveryLanes::running() {
  std::size_t count = 0;
  for (Shard& shard : shards) {
    const std::lock_guard<std::mutex> guard(shard.pMutex);
    count += shard.lanes.size();
  }
  return count;
}

}  // namespace tavrin
