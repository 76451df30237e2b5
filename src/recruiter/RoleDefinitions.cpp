/*
 * Keeps the definitions in one process-wide vector that add and remove may change until close sets
 * a flag; nothing clears the flag again.
 */
#include "RoleDefinitions.h"

#include <algorithm>
#include <atomic>

namespace tavrin {

namespace {

// Made on first use, so it exists even for a caller that runs during static initialisation.
std::vector<RoleDefinitions::Definition>& added() {
  static std::vector<RoleDefinitions::Definition> definitions;
  return definitions;
}

std::atomic<bool> closed{false};

}  // namespace

std::vector<RoleDefinitions::Definition> RoleDefinitions::table() { return added(); }

bool RoleDefinitions::add(Definition definition) {
  if (definition.role.empty() || closed.load(std::memory_order_acquire)) return false;
  added().push_back(std::move(definition));
  return true;
}

bool RoleDefinitions::remove(const std::string& role) {
  if (closed.load(std::memory_order_acquire)) return false;
  std::vector<Definition>& definitions = added();
  // The remaining definitions keep their order, which decides which match wins. True is returned
  // even when none matched.
  definitions.erase(std::remove_if(definitions.begin(), definitions.end(),
                                   [&role](const Definition& definition) { return definition.role == role; }),
                    definitions.end());
  return true;
}

void RoleDefinitions::close() { closed.store(true, std::memory_order_release); }

}  // namespace tavrin
