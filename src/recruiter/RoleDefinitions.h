#pragma once

#include <string>
#include <vector>

#include "Criteria.h"

namespace tavrin {

// The role-definition table the recruiter is built from: the behavior each
// role requires, in the order the recruiter tries them: those of the
// program's modules first, then those that plugins add, in the order they
// were added.
// Definitions are added only at start-up, before the recruiter is first
// used.
class RoleDefinitions {
public:
  struct Definition {
    std::string role;
    criteria requirements;
  };

  // Every definition, in table order; the first one equal to a behavior wins.
  static std::vector<Definition> table();
  // Appends a definition after the built-in ones; false, and nothing added,
  // for an empty role name or once the recruiter has read the table.
  static bool add(Definition definition);
  // Takes back every definition of role, as when the role type added with
  // them is refused; false, and nothing taken, once the recruiter has read
  // the table.
  static bool remove(const std::string& role);

private:
  friend class RoleRecruiter;
  // Called by the recruiter when it reads the table: later additions would
  // never be seen.
  static void close();
};

}  // namespace tavrin
