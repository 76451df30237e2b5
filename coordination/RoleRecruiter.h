#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Criteria.h"

// Maps a declared behavior to the role whose definition equals it, through a
// fixed table of role definitions.
class RoleRecruiter {
public:
  static constexpr std::size_t kTableSize = 1005;

  static RoleRecruiter* Instance();

  // The name of the first table entry equal to behavior, or "".
  std::string getRole(const criteria& behavior) const;

  ~RoleRecruiter() = default;

private:
  RoleRecruiter();
  void add(const std::string& role, std::vector<std::string> operations,
           std::map<std::string, std::string> attributes = {});

  static std::atomic<RoleRecruiter*> pinstance;
  std::vector<criteria> constraints;
  std::vector<std::string> roles;
};
