#pragma once

#include <omniORB4/Naming.hh>

#include <string>

#include "Expected.h"
#include "MessengerC.h"

namespace tavrin {

// Answers "tavrinctl status" for this platform (StatusReport), bound under
// the deployment's context / kContext / the platform's name: a context of its
// own, so that the tools that list actors never take it for one, and of the
// deployment, so that deployments sharing a Naming Service keep apart.
class StatusServant : public virtual POA_PlatformStatus {
public:
  // The naming context that holds every platform's status object.
  static constexpr const char* kContext = "platforms";
  // That context in the deployment's, and the name of platform's object in it.
  static CosNaming::Name contextName();
  static CosNaming::Name nameOf(const std::string& platform);

  // Activates the servant and binds it for this platform, and has the
  // factory keep it bound; a failure is said on standard error and the
  // platform goes on without it, until a later bind is made.
  static void serve();
  // At an orderly end: unbinds this platform's status object, where the
  // name still leads to it (a successor's is left alone), so that a
  // stopped platform is not shown as one that does not answer.
  static void withdraw();

  // From the start of an orderly end on: create_actor makes no actor, so
  // that none joins a role or is bound after its platform left them.
  static void endCreations();

  char* report() override;
  // The console's create, for a caller outside the platform (a platform
  // that serves without a console gets actors so): the new actor's UAN, or
  // CreationRefused saying why not. Admitted for a caller on this host, or
  // with TLS one of the deployment (admitsCreation); others get
  // NO_PERMISSION, after a line naming the caller and the type.
  char* create_actor(const char* type) override;
  // Tells PeerIdentity whose call it is, as for every actor, and keeps the
  // caller's address for create_actor.
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;

private:
  // With TLS, any peer whose certificate the deployment's authority signed:
  // such a peer may already send to every actor as the operator, which is
  // what the console does too. Without TLS, a peer on this platform's host.
  static Expected<void> admitsCreation(const std::string& type);
  // Why the factory made no actor of type, as create_actor answers it.
  static PlatformStatus::CreationRefused whyNotCreated(const std::string& type);
};

}  // namespace tavrin
