// The facade's start-up: what only the start of the platform needs. The
// facade's state and names are the runtime's (runtime/OrvelPlatform.cpp).
#include "OrvelPlatform.h"

#include <set>

#include "Actor.h"
#include "ActorFactory.h"
#include "NamingPath.h"
#include "Output.h"
#include "UANManager.h"

namespace tavrin {

void OrvelPlatform::startup(std::string propertyFileName) {
  PropertyReader configuration;
  configuration.readFile(propertyFileName);
  startup(configuration);
}

void OrvelPlatform::startup(const PropertyReader& configuration) {
  pr = configuration;
  coordinatorRepresentativeName =
      PlatformSettings::coordinatorRepresentativeName(pr.getMode(), pr.getPlatformName());
  PlatformSettings::use(pr);
  PlatformSettings::setStartingUp(true);
  NamingPath::useContext(pr.getNamingContext());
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
  PlatformSettings::setStartingUp(false);
  warnOfUncheckedMembers();
}

void OrvelPlatform::warnOfUncheckedMembers() {
  // Outside mode FDM a role's representatives are bound and may live on
  // any platform; in FDM each platform has its own, or none.
  if (pr.getMode() != 0) return;
  std::vector<ActorName> names;
  UANManager::Instance()->getActorNames(names);
  std::set<std::string> roles;
  for (const ActorName& name : names) {
    const Actor* actor = UANManager::Instance()->getLocalActor(name.uan);
    if (actor == nullptr) continue;
    const std::string role = actor->getRole();
    if (role.empty() || !roles.insert(role).second) continue;
    const std::string representative = getRR(role);
    if (UANManager::Instance()->getLocalActor(representative) != nullptr) continue;
    Output::warning("The members of " + role + " on this platform have no representative " + representative +
                    " to check their messages: " +
                    (pr.getRefuseUnchecked()
                         ? "their messages are refused (CHECK_UNREACHABLE refuse)."
                         : "their messages are delivered unchecked (CHECK_UNREACHABLE deliver)."));
  }
}

void OrvelPlatform::createEach(const std::vector<std::string>& typeNames, const std::string& what) {
  for (const std::string& typeName : typeNames) {
    if (typeName.empty()) continue;
    // The lines of one creation leave together (they are out before each
    // call to another process, and at its end): a start-up of many actors
    // costs a few writes per actor, not one per line.
    const Output::Batch batch;
    Output::line("Creating " + what + typeName + "...");
    create(typeName);
  }
}

}  // namespace tavrin
