#include "Registrations.h"

#include <algorithm>

#include "Output.h"

bool Registrations::add(const std::string& name, const std::string& owner) {
  if (name.empty() || name == owner) {
    Output::error(owner + " refuses to register \"" + name +
                  "\": a representative needs a name of its own.");
    return false;
  }
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  return true;
}
