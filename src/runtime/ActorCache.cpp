/*
 * Keeps one process-wide map from actor names to CORBA references; references are duplicated on
 * the way in and out, so caller and map each own theirs.
 */
#include "ActorCache.h"

#include <mutex>

#include "MadeOnce.h"

namespace tavrin {

std::atomic<ActorCache*> ActorCache::pinstance{nullptr};

ActorCache* ActorCache::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new ActorCache; });
}

bool ActorCache::get(const std::string& actorName, Messenger_var& objRef) {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  const auto found = data.find(actorName);
  if (found == data.end()) return false;
  // Duplicated under the lock, since a put or remove could otherwise release the stored reference
  // first.
  objRef = Messenger::_duplicate(found->second.in());
  return true;
}

void ActorCache::put(const std::string& actorName, const Messenger_var& objRef) {
  Messenger_var copy = Messenger::_duplicate(objRef.in());
  std::unique_lock<std::shared_mutex> guard(pMutex);
  // _retn gives up the duplicate, and the map's _var releases any reference it replaces.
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

}  // namespace tavrin
