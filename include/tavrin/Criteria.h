#pragma once

#include <map>
#include <string>
#include <vector>

#include "Api.h"

namespace tavrin {

// An actor's declared behavior, or a role's requirements: matched by equality
// of the whole record.
struct TAVRIN_API criteria {
  std::vector<std::string> operations;
  std::map<std::string, std::string> attributes;
};

}  // namespace tavrin
