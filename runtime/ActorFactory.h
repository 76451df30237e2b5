#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <pthread.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "ActorName.h"
#include "Predecessor.h"

class Actor;
class ActorFactoryThread;

// Turns an actor type name into a running actor: made, named, and for the
// bound types served by a Messenger_i and bound in the Naming Service.
class ActorFactory {
public:
  // Constructs the factory on first use, which brings the ORB up; a platform
  // whose ORB cannot start says so and exits.
  static ActorFactory* Instance();

  ActorName CreateActor(std::string actorName);
  void listActors(std::vector<ActorName>& data);

  static void* StartFactory(void* aFThread);

private:
  ActorFactory();

  // For a type that one actor serves for the whole deployment: whether a new
  // one may take the name, which it may not while the one that bears it
  // answers (said on standard error).
  bool mayTakeName(const std::string& name);
  // Before the first start-up actor is made: ends the platform when an
  // object answers under one of the numbered names that the start-up will
  // bind, so a platform with a live platform's name binds nothing at all
  // (not even the roles, whose names every platform shares).
  void refuseStartUnderATakenName();
  // For a bound actor with a numbered name (which carries the platform
  // name): whether no other platform's object answers under it. When one
  // does, a platform that is starting ends and one that serves refuses this
  // actor (said on standard error); a binding whose object does not answer
  // within the probe timeout is taken over.
  bool mayTakePlatformName(const ActorName& name);
  // The status line of a platform name that an answering object bears.
  static std::string takenNameText(const Predecessor& predecessor, const std::string& uan);
  // Ends a platform that is starting under a taken name.
  [[noreturn]] static void endStart(const std::string& taken);
  // How long the probe of a bound name waits at most: kNameProbeTimeoutMs,
  // or the call timeout when that is shorter.
  static int nameProbeTimeoutMs();
  static constexpr int kNameProbeTimeoutMs = 2000;
  // Binds the actor under the deployment's naming context / its UAN.
  void bind(Actor* actor, const ActorName& name);

  static std::atomic<ActorFactory*> pinstance;
  ActorFactoryThread* orbThread;
  PortableServer::POA_var poa;
  CosNaming::NamingContext_var namingRoot1;
  // What refuseStartUnderATakenName found bound under the start-up names,
  // none of it answering; written before the first actor, then only read by
  // the start-up.
  std::map<std::string, Predecessor> startupProbes;
  pthread_t actorFactoryThread;
};
