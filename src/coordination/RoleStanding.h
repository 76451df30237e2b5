#pragma once

#include <string>
#include <vector>

#include "Registrations.h"
#include "RoleBase.h"

namespace tavrin {

// A role's members and registrations, for the platform's status.
struct RoleBase::Standing {
  std::vector<std::string> members;
  Registrations::Standing registrations;
};

}  // namespace tavrin
