/*
 * Supplies a role with no constraints and no state: checks return an empty string, updates are
 * discarded.
 */
#include "PlainRole.h"

namespace tavrin {

void PlainRole::updateState(std::string /*stateName*/, std::string /*value*/) {}

std::string PlainRole::check_constraints(std::string, std::string, std::string, std::string, std::string,
                                         std::string) {
  return "";
}

}  // namespace tavrin
