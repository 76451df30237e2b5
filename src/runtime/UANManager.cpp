/*
 * Registers each actor under a name made from its type and finds it again by that name.
 * generateName() enters the name in both the look-up map and the list, and forget() takes it out
 * of both. The map holds plain pointers and deletes no actor.
 */
#include "UANManager.h"

#include <algorithm>

#include "MadeOnce.h"
#include "OrvelPlatform.h"

namespace tavrin {

std::atomic<UANManager*> UANManager::pinstance{nullptr};

UANManager* UANManager::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new UANManager; });
}

std::string UANManager::numberedName(const std::string& actorType, const std::string& platform, int id) {
  return "uan:" + actorType + ":" + platform + ":" + std::to_string(id);
}

ActorName UANManager::generateName(std::string actorType, Actor* actor, bool simpleName) {
  std::unique_lock<std::shared_mutex> guard(pMutex);
  ActorName name;
  name.type = actorType;
  if (simpleName) {
    name.uan = actorType;
    name.id = 0;
  } else {
    // Counted per type and raised before use, so numbers start at 1 and 0 is left to the bare type
    // form: the first Echo on platform north is uan:Echo:north:1.
    name.id = ++counters[actorType];
    name.uan = numberedName(actorType, OrvelPlatform::Instance()->getPlatformName(), name.id);
  }
  actors[name.uan] = actor;
  actorNames.push_back(name);
  return name;
}

Actor* UANManager::getLocalActor(const std::string& uan) {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  const auto found = actors.find(uan);
  return found == actors.end() ? nullptr : found->second;
}

void UANManager::getActorNames(std::vector<ActorName>& data) {
  std::shared_lock<std::shared_mutex> guard(pMutex);
  data = actorNames;
}

void UANManager::forget(const ActorName& name) {
  std::unique_lock<std::shared_mutex> guard(pMutex);
  actors.erase(name.uan);
  actorNames.erase(
      std::remove_if(actorNames.begin(), actorNames.end(),
                     [&](const ActorName& held) { return held.uan == name.uan && held.id == name.id; }),
      actorNames.end());
}

}  // namespace tavrin
