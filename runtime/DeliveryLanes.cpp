#include "DeliveryLanes.h"

#include "Actor.h"
#include "MadeOnce.h"
#include "Output.h"

std::atomic<DeliveryLanes*> DeliveryLanes::pinstance{nullptr};
constexpr int DeliveryLanes::kMaxSelfRounds;

DeliveryLanes* DeliveryLanes::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new DeliveryLanes; });
}

std::size_t DeliveryLanes::KeyHash::operator()(const Key& key) const {
  return std::hash<const Actor*>()(key.receiver) ^ (std::hash<std::string>()(key.sender) << 1);
}

DeliveryLanes::Run DeliveryLanes::run(const Actor& receiver, const std::string& sender,
                        const std::function<void()>& now, const std::function<Delivery()>& later) {
  Key key{&receiver, receiver.handlesOneAtATime() ? std::string() : sender};
  // What this thread wrote about the message goes out before what another
  // thread that runs the lane writes when it handles it.
  Output::flush();
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    auto [lane, idle] = waiting.try_emplace(key);
    if (!idle) {
      if (key.sender == receiver.uan() && ++lane->second.rounds >= kMaxSelfRounds) return Run::Refused;
      lane->second.waiting.push_back(later());
      return Run::Queued;
    }
  }
  now();
  drain(key);
  return Run::Ran;
}

bool DeliveryLanes::takeNext(const Key& key, Delivery& next, bool letGo) {
  const std::lock_guard<std::mutex> guard(pMutex);
  auto lane = waiting.find(key);
  if (!lane->second.waiting.empty()) {
    next = std::move(lane->second.waiting.front());
    lane->second.waiting.pop_front();
    return true;
  }
  if (letGo) waiting.erase(lane);
  return false;
}

void DeliveryLanes::drain(const Key& key) {
  Delivery next;
  for (;;) {
    if (!takeNext(key, next, false)) {
      // The handlers' lines go out before those of the lane's next message,
      // which another thread may run once this one lets go of the lane.
      Output::flush();
      if (!takeNext(key, next, true)) return;
    }
    next();
  }
}

std::size_t DeliveryLanes::running() {
  const std::lock_guard<std::mutex> guard(pMutex);
  return waiting.size();
}
