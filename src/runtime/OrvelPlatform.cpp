#include "OrvelPlatform.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include "ActorFactory.h"
#include "MessageManager.h"
#include "Output.h"

namespace tavrin {

std::atomic<OrvelPlatform*> OrvelPlatform::pinstance{nullptr};
std::atomic<bool> OrvelPlatform::startingUp{false};
const char* const OrvelPlatform::kOperatorName = "OrvelPlatform";

namespace {

std::string pointerText(const void* pointer) {
  if (pointer == nullptr) return "0";
  std::ostringstream text;
  text << pointer;
  return text.str();
}

}  // namespace

OrvelPlatform* OrvelPlatform::Instance() {
  static std::once_flag created;
  OrvelPlatform* current = pinstance.load(std::memory_order_acquire);
  if (current != nullptr) {
    // The address never changes once made, so its text is made once too.
    static const std::string address = pointerText(current);
    Output::prefixNextWrite(address);
    return current;
  }
  Output::prefixNextWrite(pointerText(nullptr));
  std::call_once(created, [] { pinstance.store(new OrvelPlatform, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

const PropertyReader& OrvelPlatform::configuration() {
  static const PropertyReader defaults;
  const OrvelPlatform* current = pinstance.load(std::memory_order_acquire);
  return current != nullptr ? current->pr : defaults;
}

std::vector<std::string> OrvelPlatform::startupTypeNames() {
  return isStartingUp() ? configuration().startupTypeNames() : std::vector<std::string>();
}

ActorName OrvelPlatform::create(std::string actorName) {
  return ActorFactory::Instance()->CreateActor(actorName);
}

void OrvelPlatform::send(std::string actorName, std::string operation) {
  MessageManager::Instance()->send(kOperatorName, actorName, operation);
}

std::string OrvelPlatform::coordinatorRepresentativeName(int mode, const std::string& platform) {
  switch (mode) {
    case 0:
      return "uan:CRFDM:" + platform + ":1";
    case 1:
      return "uan:CRPDM:" + platform + ":1";
    case 2:
      return "uan:CRFCM:" + platform + ":1";
    default:
      return "CR";
  }
}

std::string OrvelPlatform::roleRepresentativeName(int mode, const std::string& roleName) {
  // Role names end in "Role"; a shorter name keeps all its characters.
  std::string stripped = roleName.size() >= 4 ? roleName.substr(0, roleName.size() - 4) : roleName;
  switch (mode) {
    case 0:
      return stripped + "RRFDM";
    case 1:
      return stripped + "RRPDM";
    case 2:
      return stripped + "RRFCM";
    default:
      return stripped;
  }
}

}  // namespace tavrin
