/*
 * Keeps one Messenger reference per actor name in a map shared by the whole process; lookups share
 * the lock, while changes take it alone.
 */
#include "ActorCache.h"

#include <mutex>

std::atomic<ActorCache*> ActorCache::pinstance{nullptr};

ActorCache* ActorCache::Instance() {
  // Once made, the instance is read without call_once, which costs
  // thread-local bookkeeping on every call: this runs for every message.
  if (ActorCache* made = pinstance.load(std::memory_order_acquire)) return made;
  static std::once_flag created;
  std::call_once(created, [] { pinstance.store(new ActorCache, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

bool ActorCache::get(const std::string& actorName, Messenger_var& objRef) {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  const auto found = data.find(actorName);
  if (found == data.end()) return false;
  // The caller gets a counted reference of its own, taken while the lock still keeps remove() from
  // releasing the map's.
  objRef = Messenger::_duplicate(found->second.in());
  return true;
}

void ActorCache::put(const std::string& actorName, const Messenger_var& objRef) {
  Messenger_var copy = Messenger::_duplicate(objRef.in());
  std::unique_lock<std::shared_mutex> guard(pMutex);
  // _retn() hands the duplicate's count to the entry, which releases the reference an earlier
  // put() left there.
  data[actorName] = copy._retn();
}

void ActorCache::remove(const std::string& actorName) {
  std::unique_lock<std::shared_mutex> guard(pMutex);
  data.erase(actorName);
}

int ActorCache::size() {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  return static_cast<int>(data.size());
}
