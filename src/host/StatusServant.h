#pragma once

#include <omniORB4/Naming.hh>

#include <string>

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

  char* report() override;
  // Tells PeerIdentity whose call it is, as for every actor.
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;
};

}  // namespace tavrin
