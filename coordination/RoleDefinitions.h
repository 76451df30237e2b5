#pragma once

#include <string>
#include <vector>

#include "Criteria.h"

// The role-definition table the recruiter is built from: the behavior each
// role requires, in the order the recruiter tries them. Only the lookup is
// declared here; the table that names the roles lives beside them
// (samples/RoleDefinitions.cpp), so adding a role touches none of the
// coordination layer.
class RoleDefinitions {
public:
  struct Definition {
    std::string role;
    criteria requirements;
  };

  // Every definition, in table order; the first one equal to a behavior wins.
  static std::vector<Definition> table();
};
