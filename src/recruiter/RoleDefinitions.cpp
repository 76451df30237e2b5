#include "RoleDefinitions.h"

#include <atomic>

namespace tavrin {

namespace {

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

void RoleDefinitions::close() { closed.store(true, std::memory_order_release); }

}  // namespace tavrin
