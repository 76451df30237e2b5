#pragma once

#include <string>

#include "Api.h"
#include "Outcomes.h"

namespace tavrin {

// A representative that registers with an owner (the coordinator, or its
// role) and that an OwnerWatch keeps registered.
class TAVRIN_API Registrant {
public:
  virtual ~Registrant() = default;
  // The name it registered under, and the platform it named, "" when it
  // registered by name alone.
  virtual std::string registrantName() const = 0;
  virtual std::string registrantPlatform() const = 0;
  virtual std::string ownerName() const = 0;
  // The token of the owner's incarnation that answered its registration,
  // "" when none did.
  virtual std::string registeredIncarnation() = 0;
  // Registers (again), and so receives the owner's current state; the call
  // is silent, and what became of it is returned for the watch to report.
  virtual CallResult registerAgain() = 0;
};

}  // namespace tavrin
