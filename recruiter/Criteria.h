#pragma once

#include <map>
#include <string>
#include <vector>

// An actor's declared behavior, or a role's requirements: matched by equality
// of the whole record.
struct criteria {
  std::vector<std::string> operations;
  std::map<std::string, std::string> attributes;
};
