#pragma once

#include <omniORB4/CORBA.h>
#include <pthread.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ActorName.h"
#include "ActorTypes.h"
#include "NameClaims.h"
#include "Predecessor.h"

namespace tavrin {

class Actor;
class ActorFactoryThread;

// The platform cannot start (its ORB, its names): said on standard error
// already; the program ends with status.
struct StartFailure : std::runtime_error {
  StartFailure(int statusIn, const std::string& why) : std::runtime_error(why), status(statusIn) {}
  int status;
};
class BindingKeeper;

// Turns an actor type name into a running actor: made, named, and for the
// bound types served by a Messenger_i and bound in the Naming Service.
// In-process (PlatformSettings::isInProcess) no type is bound: the factory
// starts no ORB thread and claims no name.
class ActorFactory {
public:
  // What bears name: a local actor of that name (the Naming Service not
  // asked), else what root binds under it (Predecessor::ofBinding).
  static Predecessor predecessorOf(const std::string& name, CosNaming::NamingContext_ptr root);
  // Constructs the factory on first use, which brings the ORB up; a platform
  // whose ORB cannot start says so and exits.
  static ActorFactory* Instance();

  ActorName CreateActor(std::string actorName);
  void listActors(std::vector<ActorName>& data);
  // Keeps a binding that the platform makes beside its actors' (its status
  // object) in the Naming Service, as the factory keeps theirs
  // (BindingKeeper): bound again when the Naming Service loses it, and made
  // at the next look when bound is false.
  void keepBound(const CosNaming::Name& name, CORBA::Object_ptr object, const std::string& what, bool bound);
  // At an orderly end: no binding is made again from now on, so that what
  // the end unbinds stays unbound. Nothing before the factory exists.
  static void stopKeepingBindings();

  static void* StartFactory(void* aFThread);

private:
  ActorFactory();

  // For a type whose name is one for the whole deployment: whether a new
  // actor may take the name, which it may not while the one that bears it
  // has not left it (a second coordinator is refused on standard error; of
  // a role's name this platform uses the one that bears it, with a line).
  // Claims the name when it may.
  bool mayTakeName(const ActorTypes::Type& type);
  // Before the first start-up actor is made: claims every numbered name
  // that the start-up will bind, with one claim of the platform name, and
  // ends the platform when one is held by a platform that answers, so a
  // platform with a live platform's name binds nothing at all (not even the
  // roles, whose names every platform shares).
  void claimStartupNames();
  // For a bound actor with a numbered name (which carries the platform
  // name): whether this platform holds the name or wins its claim. When
  // another platform that answers holds it, a platform that is starting
  // ends and one that serves refuses this actor (said on standard error);
  // a holder that does not answer within the probe timeout gives it up.
  bool mayTakePlatformName(const ActorName& name);
  // The status line of a platform name that an answering object bears.
  static std::string takenNameText(const Predecessor& predecessor, const std::string& uan);
  // Ends the start of a platform under a taken name, giving up the names
  // it claimed (StartFailure).
  [[noreturn]] void endStart(const std::string& taken);
  // How long the probe of a bound name waits at most: kNameProbeTimeoutMs,
  // or the call timeout when that is shorter.
  static int nameProbeTimeoutMs();
  static constexpr int kNameProbeTimeoutMs = 2000;
  // The line after the report of an exception that stopped the creation of
  // typeName, with the name it had got by then ("" for none).
  static std::string notCreated(const std::string& typeName, const std::string& uan,
                                const CORBA::Exception& exception);
  // Binds the actor under the deployment's naming context / its UAN.
  void bind(Actor* actor, const ActorName& name);

  static std::atomic<ActorFactory*> pinstance;
  // Null in-process.
  ActorFactoryThread* orbThread;
  PortableServer::POA_var poa;
  CosNaming::NamingContext_var namingRoot1;
  // Null in-process, as namingRoot1 is nil.
  NameClaims* claims = nullptr;
  BindingKeeper* keeper = nullptr;
  // What claimStartupNames found bound under the start-up names it won,
  // for the lines of their actors; written before the first actor, then
  // only read by the start-up.
  std::map<std::string, Predecessor> startupClaims;
  pthread_t actorFactoryThread;
};

}  // namespace tavrin
