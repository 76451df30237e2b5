#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Api.h"

namespace tavrin {

class Actor;

// The actor types the factory can make: how each is built, named and bound.
// The platform's own types come first (the coordinator and its
// representative), then those of the program's modules and of the plugins,
// in the order they were registered. Types are registered only at start-up,
// before the first actor is made, so the lookups take no lock.
class ActorTypes {
public:
  enum class Binding {
    Always,      // served and bound in the Naming Service
    OutsideFDM,  // bound only when the mode is not FDM (role representatives)
    // Served and bound, and one actor of the type serves the whole
    // deployment: the factory refuses another, as a fault of the platform's
    // set-up, while the one that bears the name has not left it. Such a
    // type has a simple name, which is the one checked.
    OnePerDeployment,
  };

  struct Type {
    std::string name;
    std::function<Actor*()> make;
    // The UAN is the bare type name (id 0) instead of the numbered form.
    bool simpleName;
    Binding binding;
    // Its actors handle their one-way messages one at a time, in arrival
    // order, so their state needs no lock (Actor::handlesOneAtATime).
    bool oneAtATime = false;

    // Whether an actor of this type gets a servant and a Naming Service
    // binding on a platform of this mode.
    bool isBoundIn(int mode) const { return binding != Binding::OutsideFDM || mode != 0; }
    // Whether the actor's name is one for the whole deployment on a
    // platform of this mode: a type-form name that is bound (a role's, the
    // coordinator's). The factory makes no second actor of it while the one
    // that bears it has not left it; a platform then uses that one.
    bool hasDeploymentWideName(int mode) const { return simpleName && isBoundIn(mode); }
  };

  // The type of exactly this name, or null.
  static const Type* find(const std::string& name);
  // Every type, built-in ones first.
  static std::vector<Type> all();
  // Adds a type after the built-in ones; false, and nothing added, when a
  // type of that name exists already or the name is empty.
  static bool add(Type type);
};

}  // namespace tavrin
