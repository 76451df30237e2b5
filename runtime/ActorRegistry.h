#pragma once

#include <string>

class Actor;

// The actor types the factory can make, with how each is named and bound.
class ActorRegistry {
public:
  enum class Binding {
    Always,      // served and bound in the Naming Service
    OutsideFDM,  // bound only when the mode is not FDM (role representatives)
  };

  struct Row {
    const char* type;
    Actor* (*make)();
    bool simpleName;  // the UAN is the bare type name
    Binding binding;
  };

  // The row of exactly this type name, or null.
  static const Row* find(const std::string& type);
};
