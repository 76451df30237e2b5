#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ActorName.h"
#include "PropertyReader.h"

namespace tavrin {

// The platform facade: owns the configuration, runs start-up and answers the
// names that depend on the coordination mode.
class OrvelPlatform {
public:
  virtual ~OrvelPlatform() = default;

  // Writes the current instance address (0 before the first call), then
  // returns the single facade, creating it on first use.
  static OrvelPlatform* Instance();

  // Reads the file and creates the start-up actors in their fixed order.
  void startup(std::string propertyFileName);
  // Takes configuration (read and checked by the caller) and creates the
  // start-up actors in their fixed order.
  void startup(const PropertyReader& configuration);
  // True while startup creates the start-up actors.
  static bool isStartingUp() { return startingUp.load(std::memory_order_acquire); }
  // The type names startup creates after the coordinator (the coordinator
  // representative, roles, role representatives, actors), one entry per
  // actor; empty outside startup.
  static std::vector<std::string> startupTypeNames();
  ActorName create(std::string actorName);
  // A console message: sent with the operator's sender name, so no side runs
  // a role check for it.
  void send(std::string actorName, std::string operation);

  std::string getCR() { return coordinatorRepresentativeName(pr.getMode(), pr.getPlatformName()); }
  std::string getRR(std::string roleName) { return roleRepresentativeName(pr.getMode(), roleName); }
  // The names getCR and getRR give for a mode and platform name.
  static std::string coordinatorRepresentativeName(int mode, const std::string& platform);
  static std::string roleRepresentativeName(int mode, const std::string& roleName);
  int getMode() { return pr.getMode(); }
  std::string getPlatformName() { return pr.getPlatformName(); }
  std::string getNamingService() { return pr.getNamingService(); }
  std::string getCoordinatorRepresentative() { return pr.getCoordinatorRepresentative(); }
  int getCallTimeoutMs() { return pr.getCallTimeoutMs(); }
  // The configuration, for readers on hot or background paths that must not
  // write the address as Instance() does; the defaults before start-up.
  static const PropertyReader& configuration();

  // The sender name of every console message.
  static const char* const kOperatorName;

protected:
  OrvelPlatform() = default;

private:
  void createEach(const std::vector<std::string>& typeNames, const std::string& what);
  // One warning per role that actors of this platform play while no
  // representative of it is here to check their messages.
  void warnOfUncheckedMembers();

  static std::atomic<OrvelPlatform*> pinstance;
  static std::atomic<bool> startingUp;
  // Read by startup on the main thread before the first actor (and so the
  // ORB and its threads) exists; only read afterwards, so no lock.
  PropertyReader pr;
};

}  // namespace tavrin
