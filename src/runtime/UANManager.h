#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ActorName.h"

namespace tavrin {

class Actor;

// Makes up actor names and finds local actors by UAN.
class UANManager {
public:
  static UANManager* Instance();

  // simpleName selects the type form (the bare type name, id 0); otherwise
  // the numbered form "uan:" + type + ":" + platform + ":" + id.
  ActorName generateName(std::string actorType, Actor* actor, bool simpleName);
  // The numbered form of a name.
  static std::string numberedName(const std::string& actorType, const std::string& platform, int id);
  // The local actor bearing exactly this UAN, or null.
  Actor* getLocalActor(const std::string& uan);
  void getActorNames(std::vector<ActorName>& data);
  // Drops a name that generateName gave but the actor never took (its
  // number stays used): the actor is no longer found or listed.
  void forget(const ActorName& name);

private:
  UANManager() = default;

  static std::atomic<UANManager*> pinstance;
  // A leaf lock, held by each operation for its whole run; nothing is
  // called under it but the facade's platform name. Look-ups, several per
  // message, share it.
  std::shared_mutex pMutex;
  // actors, counters and actorNames are guarded by pMutex.
  std::unordered_map<std::string, Actor*> actors;
  std::map<std::string, int> counters;
  std::vector<ActorName> actorNames;
};

}  // namespace tavrin
