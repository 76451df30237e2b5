#include "StatusServant.h"

#include <omniORB4/Naming.hh>

#include "ActorFactory.h"
#include "CorbaError.h"
#include "NamingPath.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformSettings.h"
#include "StatusReport.h"

namespace tavrin {

namespace {

// What serve() bound, and where: what withdraw() unbinds. Nil until then.
struct Served {
  CORBA::Object_var reference;
  CosNaming::NamingContext_var root;
};
Served& served() {
  static Served what;
  return what;
}

}  // namespace

void StatusServant::serve() {
  CORBA::Object_var reference;
  CosNaming::NamingContext_var root;
  try {
    // The ORB that the start-up brought up.
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
    // Never destroyed: the POA serves it for the life of the process.
    reference = poa->servant_to_reference(new StatusServant);
    CORBA::Object_var naming = orb->resolve_initial_references("NameService");
    root = CosNaming::NamingContext::_narrow(naming.in());
  } catch (const CORBA::Exception& exception) {
    Output::error("The platform's status is not served: " + CorbaError::describe(exception));
    return;
  }
  if (CORBA::is_nil(root.in())) return;
  const CosNaming::Name name = nameOf(PlatformSettings::configuration().getPlatformName());
  // What withdraw() unbinds, once bound now or later by the keeper.
  served().reference = CORBA::Object::_duplicate(reference.in());
  served().root = CosNaming::NamingContext::_duplicate(root.in());
  bool bound = false;
  try {
    CorbaError::retryOnceIfUnreachable([&] {
      try {
        CosNaming::NamingContext_var created = root->bind_new_context(contextName());
      } catch (const CosNaming::NamingContext::AlreadyBound&) {
      }
      root->rebind(name, reference.in());
    });
    bound = true;
  } catch (const CORBA::Exception& exception) {
    Output::error("The platform's status is not served: " + CorbaError::describe(exception) +
                  "; it is bound as soon as the Naming Service takes it.");
  }
  // Bound again whenever the Naming Service loses it, as the actors are.
  ActorFactory::Instance()->keepBound(name, reference.in(), "The platform's status", bound);
}

void StatusServant::withdraw() {
  Served& what = served();
  if (CORBA::is_nil(what.reference.in())) return;
  try {
    const CosNaming::Name name = nameOf(PlatformSettings::configuration().getPlatformName());
    CORBA::Object_var bound = what.root->resolve(name);
    if (bound->_is_equivalent(what.reference.in())) what.root->unbind(name);
  } catch (const CORBA::Exception&) {
    // Nothing to withdraw, or no Naming Service to withdraw it from: the
    // status then shows the platform gone, as after a kill.
  }
}

CosNaming::Name StatusServant::contextName() { return NamingPath::of({NamingPath::context(), kContext}); }

CosNaming::Name StatusServant::nameOf(const std::string& platform) {
  return NamingPath::of({NamingPath::context(), kContext, platform});
}

char* StatusServant::report() {
  // As any caller that names no actor: a certificate of the deployment.
  if (!PeerIdentity::admits("")) throw CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO);
  return CORBA::string_dup(StatusReport::text().c_str());
}

CORBA::Boolean StatusServant::_dispatch(omniCallHandle& handle) {
  const PeerIdentity::Upcall upcall(handle);
  return POA_PlatformStatus::_dispatch(handle);
}

}  // namespace tavrin
