#pragma once

#include <string>

// An actor's name: its UAN, the type it was made from and its number within
// that type on this platform (0 for type-form names, -1 for a failed one).
struct ActorName {
  std::string uan;
  std::string type;
  int id = 0;

  // The name the factory returns when it could not make an actor.
  static ActorName failed();
};
