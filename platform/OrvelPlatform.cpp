/*
 * Keeps the one platform object and its settings, and is the entry to creating actors and sending
 * messages. startup stores the configuration, prepares naming and sockets, then creates the
 * start-up actors in a fixed order through create, which delegates to ActorFactory. An atomic
 * pointer and an atomic flag let other code ask for the instance, the settings or the start-up
 * state. Two helpers derive representatives' names from a mode number.
 */
#include "OrvelPlatform.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include "ActorFactory.h"
#include "MessageManager.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "Output.h"
#include "TlsOptions.h"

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
  // A call that finds no instance yet prefixes "0"; later calls prefix the object's address.
  Output::prefixNextWrite(pointerText(nullptr));
  // Threads that arrive together all pass through call_once, so one object is made; the release
  // store pairs with the acquire loads, so whoever sees the pointer sees a finished object.
  std::call_once(created, [] { pinstance.store(new OrvelPlatform, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

// Before the instance exists callers get a default-constructed PropertyReader, and asking does not
// create the platform.
const PropertyReader& OrvelPlatform::configuration() {
  static const PropertyReader defaults;
  const OrvelPlatform* current = pinstance.load(std::memory_order_acquire);
  return current != nullptr ? current->pr : defaults;
}

void OrvelPlatform::startup(std::string propertyFileName) {
  PropertyReader configuration;
  configuration.readFile(propertyFileName);
  startup(configuration);
}

void OrvelPlatform::startup(const PropertyReader& configuration) {
  pr = configuration;
  startingUp.store(true, std::memory_order_release);
  NamingPath::useContext(pr.getNamingContext());
  // Settled before the first create or ActorFactory::Instance below, which bring up the ORB, so
  // that the choice is made by the time it starts.
  if (pr.getUnixSockets()) {
    if (TlsOptions::enabled())
      Output::error("UNIX_SOCKETS YES is ignored: with TLS the platform listens on TLS alone");
    else
      OrbOptions::listenOnUnixSocket();
  }
  Output::line("Using platform name: " + pr.getPlatformName());
  Output::line("Creating startup actors...");
  if (pr.getCreateCoordinator()) {
    Output::line("Creating the coordinator...");
    create("Coordinator");
  }
  Output::line("Creating the coordinator representative...");
  // The reader has said when none is set; the ORB comes up here all the
  // same, so a platform that cannot reach its Naming Service ends at start.
  if (pr.getCoordinatorRepresentative().empty())
    ActorFactory::Instance();
  else
    create(pr.getCoordinatorRepresentative());

  std::vector<std::string> names;
  pr.getRoles(names);
  createEach(names, "role ");
  pr.getRoleRepresentatives(names);
  createEach(names, "role representative ");
  pr.getActors(names);
  createEach(names, "actor ");
  startingUp.store(false, std::memory_order_release);
}

// Empty once start-up is over, even though the configuration still holds the names.
std::vector<std::string> OrvelPlatform::startupTypeNames() {
  return isStartingUp() ? configuration().startupTypeNames() : std::vector<std::string>();
}

void OrvelPlatform::createEach(const std::vector<std::string>& typeNames, const std::string& what) {
  for (const std::string& typeName : typeNames) {
    if (typeName.empty()) continue;
    Output::line("Creating " + what + typeName + "...");
    create(typeName);
  }
}

ActorName OrvelPlatform::create(std::string actorName) {
  return ActorFactory::Instance()->CreateActor(actorName);
}

void OrvelPlatform::send(std::string actorName, std::string operation) {
  MessageManager::Instance()->send(kOperatorName, actorName, operation);
}

// Mode 1 on platform P gives "uan:CRPDM:P:1"; a mode outside 0 to 2 gives plain "CR" and ignores
// the platform.
std::string OrvelPlatform::coordinatorRepresentativeName(int mode, const std::string& platform) {
  switch (mode) {
    case 0: return "uan:CRFDM:" + platform + ":1";
    case 1: return "uan:CRPDM:" + platform + ":1";
    case 2: return "uan:CRFCM:" + platform + ":1";
    default: return "CR";
  }
}

// With mode 0, "BuyerRole" becomes "BuyerRRFDM". The last four characters are cut without a look
// at them, so the result depends on names really ending in "Role".
std::string OrvelPlatform::roleRepresentativeName(int mode, const std::string& roleName) {
  // Role names end in "Role"; a shorter name keeps all its characters.
  std::string stripped = roleName.size() >= 4 ? roleName.substr(0, roleName.size() - 4) : roleName;
  switch (mode) {
    case 0: return stripped + "RRFDM";
    case 1: return stripped + "RRPDM";
    case 2: return stripped + "RRFCM";
    default: return stripped;
  }
}
