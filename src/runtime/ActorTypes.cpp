#include "ActorTypes.h"

#include <deque>

namespace tavrin {

namespace {

// A deque: find() hands out pointers that later additions must not move.
std::deque<ActorTypes::Type>& added() {
  static std::deque<ActorTypes::Type> types;
  return types;
}

}  // namespace

const ActorTypes::Type* ActorTypes::find(const std::string& name) {
  for (const Type& type : added())
    if (name == type.name) return &type;
  return nullptr;
}

std::vector<ActorTypes::Type> ActorTypes::all() { return {added().begin(), added().end()}; }

bool ActorTypes::add(Type type) {
  if (type.name.empty() || !type.make || find(type.name) != nullptr) return false;
  added().push_back(std::move(type));
  return true;
}

}  // namespace tavrin
