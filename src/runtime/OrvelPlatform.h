#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ActorName.h"
#include "PlatformSettings.h"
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
  ActorName create(std::string actorName);
  // A console message: sent with the operator's sender name, so no side runs
  // a role check for it.
  void send(std::string actorName, std::string operation);

  // Named once per configuration: every check asks for it.
  const std::string& getCR() const { return coordinatorRepresentativeName; }
  std::string getRR(const std::string& roleName) {
    return PlatformSettings::roleRepresentativeName(pr.getMode(), roleName);
  }
  int getMode() { return pr.getMode(); }
  std::string getPlatformName() { return pr.getPlatformName(); }
  std::string getNamingService() { return pr.getNamingService(); }
  std::string getCoordinatorRepresentative() { return pr.getCoordinatorRepresentative(); }
  int getCallTimeoutMs() { return pr.getCallTimeoutMs(); }

protected:
  OrvelPlatform();

private:
  void createEach(const std::vector<std::string>& typeNames, const std::string& what);
  // One warning per role that actors of this platform play while no
  // representative of it is here to check their messages.
  void warnOfUncheckedMembers();

  static std::atomic<OrvelPlatform*> pinstance;
  // Read by startup on the main thread before the first actor (and so the
  // ORB and its threads) exists; only read afterwards, so no lock. The
  // settings (PlatformSettings) are this.
  PropertyReader pr;
  // Follows pr: set with it, read without a lock for the same reason.
  std::string coordinatorRepresentativeName;
};

}  // namespace tavrin
