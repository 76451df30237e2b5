#include "StatusServant.h"

#include <omniORB4/callHandle.h>
#include <omniORB4/Naming.hh>

#include <atomic>

#include "ActorFactory.h"
#include "ActorTypes.h"
#include "CorbaError.h"
#include "LocalPeer.h"
#include "NamingPath.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformSettings.h"
#include "StatusReport.h"
#include "TlsOptions.h"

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

// Set once the platform has begun to end.
std::atomic<bool> creationsEnded{false};

// The address of the peer whose call this thread dispatches ("" for one of
// this process), for the scope of the dispatch.
thread_local std::string upcallPeer;

class PeerScope {
public:
  explicit PeerScope(omniCallHandle& handle) : outer(upcallPeer) {
    const char* address = handle.connection() != nullptr ? handle.peeraddress() : nullptr;
    upcallPeer = address != nullptr ? address : "";
  }
  ~PeerScope() { upcallPeer = outer; }
  PeerScope(const PeerScope&) = delete;
  PeerScope& operator=(const PeerScope&) = delete;

private:
  const std::string outer;
};

PlatformStatus::CreationRefused refusal(PlatformStatus::CreationFault fault, const std::string& reason) {
  return PlatformStatus::CreationRefused(fault, reason.c_str());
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

void StatusServant::endCreations() { creationsEnded.store(true); }

void StatusServant::withdraw() {
  endCreations();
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

char* StatusServant::create_actor(const char* typeText) {
  const std::string type = typeText;
  if (!admitsCreation(type)) throw CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO);
  if (creationsEnded.load())
    throw refusal(PlatformStatus::ending,
                  "the platform " + PlatformSettings::configuration().getPlatformName() + " is ending");
  // The lines of the creation leave together, as a console line's do.
  const Output::Batch batch;
  const ActorName made = OrvelPlatform::Instance()->create(type);
  if (made.uan.empty()) throw whyNotCreated(type);
  return CORBA::string_dup(made.uan.c_str());
}

Expected<void> StatusServant::admitsCreation(const std::string& type) {
  // A call of this process itself has no peer.
  if (upcallPeer.empty()) return {};
  std::string why;
  if (TlsOptions::enabled()) {
    if (PeerIdentity::admits("")) return {};
    why = "it holds no certificate of this deployment";
  } else {
    if (LocalPeer::isOnThisHost(upcallPeer)) return {};
    why = "it is not on this platform's host";
  }
  const Failure refused{"The creation of an actor of type \"" + Output::excerpt(type) + "\" for " +
                        Output::excerpt(upcallPeer) + " is refused: " + why + "."};
  Output::error(refused.reason);
  return refused;
}

PlatformStatus::CreationRefused StatusServant::whyNotCreated(const std::string& type) {
  const ActorTypes::Type* known = ActorTypes::find(type);
  if (known == nullptr)
    return refusal(PlatformStatus::unknown_type, "unknown actor type " + Output::excerpt(type));
  const std::string failed = type + " is not created; the platform's standard error says why";
  if (!known->hasDeploymentWideName(PlatformSettings::configuration().getMode()))
    return refusal(PlatformStatus::failed, failed);
  try {
    const Predecessor holder = ActorFactory::predecessorOf(type, served().root.in());
    if (!holder.leavesTheName())
      return refusal(
          PlatformStatus::exists_already,
          "one " + type + " serves the whole deployment and it exists already: " + holder.standing(type));
  } catch (const CORBA::Exception&) {
    // The Naming Service failed the creation too, most likely: its line says so.
  }
  return refusal(PlatformStatus::failed, failed);
}

CORBA::Boolean StatusServant::_dispatch(omniCallHandle& handle) {
  const PeerScope peer(handle);
  const PeerIdentity::Upcall upcall(handle);
  return POA_PlatformStatus::_dispatch(handle);
}

}  // namespace tavrin
