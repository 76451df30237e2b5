/*
 * Copies the definition table once, when the single instance is made, and answers each look-up by
 * a linear search of that copy.
 */
#include "RoleRecruiter.h"

#include <mutex>

#include "MadeOnce.h"
#include "RoleDefinitions.h"

namespace tavrin {

std::atomic<RoleRecruiter*> RoleRecruiter::pinstance{nullptr};

RoleRecruiter* RoleRecruiter::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new RoleRecruiter; });
}

RoleRecruiter::RoleRecruiter() {
  // Closed before the copy is taken, so a later add is refused instead of being accepted and never
  // seen.
  RoleDefinitions::close();
  std::vector<RoleDefinitions::Definition> table = RoleDefinitions::table();
  constraints.reserve(table.size());
  roles.reserve(table.size());
  // The table is this constructor's own copy, so its parts can be moved out. Both vectors grow
  // together: index i is one definition in each.
  for (RoleDefinitions::Definition& definition : table) {
    constraints.push_back(std::move(definition.requirements));
    roles.push_back(std::move(definition.role));
  }
}

std::string RoleRecruiter::getRole(const criteria& behavior) const {
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const criteria& entry = constraints[i];
    // Counts first: most entries are rejected without comparing a string.
    if (entry.attributes.size() != behavior.attributes.size() ||
        entry.operations.size() != behavior.operations.size())
      continue;
    if (entry.attributes == behavior.attributes && entry.operations == behavior.operations) return roles[i];
  }
  // Actor::manageRoleMembership takes the empty name as having no role.
  return "";
}

}  // namespace tavrin
