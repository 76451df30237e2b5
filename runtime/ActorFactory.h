#pragma once

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "ActorFactoryThread.h"
#include "ActorName.h"

class Actor;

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

  // The naming context that holds every actor's binding.
  static constexpr const char* kContext = "example";
  // The Naming Service name of an actor: "example" / its UAN.
  static CosNaming::Name bindingName(const std::string& uan);

private:
  ActorFactory();

  // Binds the actor under "example" / its UAN.
  void bind(Actor* actor, const ActorName& name);

  static std::atomic<ActorFactory*> pinstance;
  ActorFactoryThread* orbThread;
  PortableServer::POA_var poa;
  CosNaming::NamingContext_var namingRoot1;
  pthread_t actorFactoryThread;
};
