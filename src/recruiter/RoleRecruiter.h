#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Criteria.h"

namespace tavrin {

// Maps a declared behavior to the role whose definition equals it, through
// the fixed table of role definitions (RoleDefinitions).
class RoleRecruiter {
public:
  static RoleRecruiter* Instance();

  // The name of the first table entry equal to behavior, or "".
  std::string getRole(const criteria& behavior) const;

  ~RoleRecruiter() = default;

private:
  RoleRecruiter();

  static std::atomic<RoleRecruiter*> pinstance;
  std::vector<criteria> constraints;
  std::vector<std::string> roles;
};

}  // namespace tavrin
