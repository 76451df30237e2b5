/*
 * Turns actors into stringified CORBA references and such strings back into Messenger references,
 * keeping both results in maps under one mutex. publish holds the lock throughout, so two threads
 * asking for the same actor cannot make two servants. resolve lets go of it while the ORB reads
 * the text, so two threads may read the same one, and the later store replaces the earlier.
 */
#include "DirectReferences.h"

#include "Actor.h"
#include "CorbaError.h"
#include "MadeOnce.h"
#include "Messenger_i.h"
#include "Output.h"
#include "PlatformSettings.h"

namespace tavrin {

std::atomic<DirectReferences*> DirectReferences::pinstance{nullptr};

namespace {

// The platform's ORB, brought up by then: ORB_init hands back the one there is.
CORBA::ORB_ptr theOrb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

}  // namespace

DirectReferences* DirectReferences::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new DirectReferences; });
}

std::string DirectReferences::publish(Actor& actor) {
  // In-process there is no ORB to serve a reference from.
  if (PlatformSettings::isInProcess()) return "";
  const std::lock_guard<std::mutex> guard(pMutex);
  const auto found = published.find(&actor);
  if (found != published.end()) return found->second;
  try {
    CORBA::ORB_var orb = theOrb();
    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
    // The servant lives as long as the actor, which is never freed.
    CORBA::Object_var reference = poa->servant_to_reference(new Messenger_i(&actor));
    CORBA::String_var text = orb->object_to_string(reference.in());
    return published.emplace(&actor, std::string(text.in())).first->second;
  } catch (const CORBA::Exception& exception) {
    // Nothing is stored on failure, so the next call for this actor tries again.
    Output::error("No reference can be made for " + Output::excerpt(actor.uan()) + ": " +
                  CorbaError::describe(exception));
    return "";
  }
}

Messenger_ptr DirectReferences::resolve(const std::string& reference) {
  if (PlatformSettings::isInProcess()) return Messenger::_nil();
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    const auto found = resolved.find(reference);
    if (found != resolved.end()) return Messenger::_duplicate(found->second.in());
  }
  Messenger_var messenger;
  try {
    CORBA::ORB_var orb = theOrb();
    CORBA::Object_var object = orb->string_to_object(reference.c_str());
    // The unchecked narrow does not ask the remote object for its type, so an object that is gone
    // or of another type shows only when it is called.
    messenger = Messenger::_unchecked_narrow(object.in());
  } catch (const CORBA::Exception&) {
    return Messenger::_nil();
  }
  if (CORBA::is_nil(messenger.in())) return Messenger::_nil();
  const std::lock_guard<std::mutex> guard(pMutex);
  // The map owns the duplicate, and _retn hands this method's own reference to the caller, who
  // must release it, just as after a hit in the map.
  resolved[reference] = Messenger::_duplicate(messenger.in());
  return messenger._retn();
}

void DirectReferences::forget(const std::string& reference) {
  const std::lock_guard<std::mutex> guard(pMutex);
  resolved.erase(reference);
}

}  // namespace tavrin
