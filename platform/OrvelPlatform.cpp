#include "OrvelPlatform.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include "ActorFactory.h"
#include "MessageManager.h"
#include "OrbOptions.h"
#include "Output.h"
#include "TlsOptions.h"

std::atomic<OrvelPlatform*> OrvelPlatform::pinstance{nullptr};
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

void OrvelPlatform::startup(std::string propertyFileName) {
  pr.readFile(propertyFileName);
  const std::string tlsFault =
      TlsOptions::enable({pr.getTlsCaFile(), pr.getTlsKeyFile(), pr.getTlsKeyPasswordFile()},
                         pr.getPlatformName(), pr.getNamingService());
  if (!tlsFault.empty()) {
    Output::error("The platform cannot start: " + tlsFault);
    Output::flush();
    _exit(1);
  }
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
  create(pr.getCoordinatorRepresentative());

  std::vector<std::string> names;
  pr.getRoles(names);
  createEach(names, "role ");
  pr.getRoleRepresentatives(names);
  createEach(names, "role representative ");
  pr.getActors(names);
  createEach(names, "actor ");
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

std::string OrvelPlatform::coordinatorRepresentativeName(int mode, const std::string& platform) {
  switch (mode) {
    case 0: return "uan:CRFDM:" + platform + ":1";
    case 1: return "uan:CRPDM:" + platform + ":1";
    case 2: return "uan:CRFCM:" + platform + ":1";
    default: return "CR";
  }
}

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
