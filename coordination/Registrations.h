#pragma once

#include <string>
#include <vector>

// The representatives registered with a role or with the coordinator, in
// registration order. Callers hold their own update mutex around it.
class Registrations {
public:
  // Adds name once; a repeated name keeps its one entry, so a propagation
  // never locks the same representative twice. The empty name and the
  // owner's own name are refused with a message on standard error: either
  // would make the owner's propagation wait for itself or for no one.
  bool add(const std::string& name, const std::string& owner);
  const std::vector<std::string>& names() const { return names_; }

private:
  std::vector<std::string> names_;
};
