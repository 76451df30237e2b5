/*
 * Answers a message that names a declared state with that state's current text and leaves other
 * messages to RRFDM. Updates land in the SharedState first, and stateApplied hears only of those
 * it accepted. A constraint check runs through RRFDM and then through check, whose answer goes
 * back to the caller; here that answer is the empty string.
 */
#include "Representative.h"

namespace tavrin {

Representative::Representative(std::string role, StateDeclaration declaration)
    : RRFDM(std::move(role)), shared(std::make_unique<SharedState>(std::move(declaration))) {}

Representative::~Representative() = default;

std::string Representative::handle_synch(std::string sender, std::string message) {
  if (shared->declares(message)) return shared->text(message);
  return RRFDM::handle_synch(std::move(sender), std::move(message));
}

std::string Representative::check(const CheckRequest& /*request*/) { return ""; }

void Representative::stateApplied(const std::string& /*name*/, const std::string& /*value*/) {}

const SharedState& Representative::state() const { return *shared; }

void Representative::updateState(std::string stateName, std::string value) {
  // apply gets copies, so both strings are still whole for stateApplied. A name that is not
  // declared changes nothing and is not reported.
  if (shared->apply(stateName, value)) stateApplied(stateName, value);
}

std::string Representative::check_constraints(std::string destinationActor, std::string operation,
                                              std::string parameters, std::string senderActor,
                                              std::string senderRole, std::string destinationRole) {
  // The parameters are moved from here on, so both checks below must read request instead.
  const CheckRequest request{std::move(destinationActor), std::move(operation),  std::move(parameters),
                             std::move(senderActor),      std::move(senderRole), std::move(destinationRole)};
  // The coordinator representative is asked first, as every FDM
  // representative's check does; then the role's own rule decides.
  RRFDM::check_constraints(request.receiver, request.message, request.parameters, request.sender,
                           request.senderRole, request.receiverRole);
  return check(request);
}

}  // namespace tavrin
