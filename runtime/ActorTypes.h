#pragma once

#include <string>
#include <vector>

class Actor;

// The actor types the factory can make: how each is built, named and bound.
// Only the lookup is declared here; the table that names the concrete types
// lives beside them (samples/ActorTypes.cpp), so adding a type touches none
// of the runtime.
class ActorTypes {
public:
  enum class Binding {
    Always,      // served and bound in the Naming Service
    OutsideFDM,  // bound only when the mode is not FDM (role representatives)
    // Served and bound, and one actor of the type serves the whole
    // deployment: the factory refuses another while the one that bears the
    // name answers. Such a type has a simple name, which is the one checked.
    OnePerDeployment,
  };

  struct Type {
    const char* name;
    Actor* (*make)();
    // The UAN is the bare type name (id 0) instead of the numbered form.
    bool simpleName;
    Binding binding;

    // Whether an actor of this type gets a servant and a Naming Service
    // binding on a platform of this mode.
    bool isBoundIn(int mode) const {
      return binding != Binding::OutsideFDM || mode != 0;
    }
  };

  // The type of exactly this name, or null.
  static const Type* find(const std::string& name);
  // Every type, in table order.
  static std::vector<Type> all();
};
