#include "MeterRole.h"

#include <tavrin/Events.h>

using namespace tavrin;

MeterRole::MeterRole() : Role(declaration()) { behavior.operations.push_back("setLimit"); }

StateDeclaration MeterRole::declaration() { return StateDeclaration().number("limit", "none"); }

std::string MeterRole::handle_synch(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is("setLimit")) {
    // Locks every representative, updates each, unlocks them all.
    set("limit", event.field(1));
    return "";
  }
  // The read "limit", and "join", "leave", "register", "update" and "check"
  // are the base's.
  return Role::handle_synch(sender, message);
}

// A check sent to the role itself (by a peer asking whether a measure would
// pass) is answered by the same rule as its representatives'.
std::string MeterRole::check(const CheckRequest& request) {
  return verdictFor(*this, state().text("limit"), request);
}

std::string MeterRole::verdictFor(Actor& checker, const std::string& limit, const CheckRequest& request) {
  const Expected<long> bound = SharedState::readNumber(limit);
  if (request.message != "measure" || !bound) return "";
  // "" when the meter cannot be reached: the measure passes.
  const std::string reading = checker.call(request.receiver, "reading");
  const Expected<long> count = SharedState::readNumber(reading);
  if (!count || *count < *bound) return "";
  return Events::refuse("the reading " + reading + " of " + request.receiver + " has reached the limit " +
                        limit);
}
