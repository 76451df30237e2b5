#pragma once

#include <atomic>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "MessengerC.h"

namespace tavrin {

// Object references of remote actors by UAN, so only the first message to an
// actor pays for a Naming Service lookup. Safe for many threads at once.
class ActorCache {
public:
  static ActorCache* Instance();

  // Sets objRef to a duplicate of the cached reference; false when none.
  bool get(const std::string& actorName, Messenger_var& objRef);
  // Stores a duplicate of objRef, replacing what was stored under the name.
  void put(const std::string& actorName, const Messenger_var& objRef);
  // Forgets the reference, so the next message resolves the name afresh.
  void remove(const std::string& actorName);
  int size();

private:
  ActorCache() = default;

  static std::atomic<ActorCache*> pinstance;
  // A leaf lock: readers share it, put and remove hold it alone.
  std::shared_mutex pMutex;
  // Guarded by pMutex.
  std::unordered_map<std::string, Messenger_var> data;
};

}  // namespace tavrin
