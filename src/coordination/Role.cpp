/*
 * Keeps the owner's copy of a role's declared states and answers their names as messages with
 * their values. A change made through set goes to RoleBase's synchronizeStateUpdate, which calls
 * back into updateState to store the value, so the setters never write the SharedState themselves.
 */
#include "Role.h"

namespace tavrin {

Role::Role(StateDeclaration declaration) : shared(std::make_unique<SharedState>(std::move(declaration))) {
  // RoleBase's constructor has already filled in its own operations, so state names follow them:
  // declaring "count" gives join, leave, update, register, ask, count.
  for (const StateDeclaration::Entry& entry : shared->declaration().entries())
    behavior.operations.push_back(entry.name);
}

Role::~Role() = default;

std::string Role::handle_synch(std::string sender, std::string message) {
  if (shared->declares(message)) return shared->text(message);
  return RoleBase::handle_synch(std::move(sender), std::move(message));
}

std::string Role::check(const CheckRequest& /*request*/) { return ""; }

void Role::stateApplied(const std::string& /*name*/, const std::string& /*value*/) {}

const SharedState& Role::state() const { return *shared; }

Expected<void> Role::set(const std::string& name, std::string value) {
  // Refused before anything is propagated; success says that the name was declared and the update
  // was handed on.
  if (!shared->declares(name)) return Failure{uan() + " declares no state \"" + name + "\""};
  synchronizeStateUpdate(name, std::move(value));
  return {};
}

Expected<void> Role::setNumber(const std::string& name, long value) {
  return set(name, SharedState::numberText(value));
}

Expected<void> Role::setFlag(const std::string& name, bool value) {
  return set(name, SharedState::flagText(value));
}

void Role::updateState(std::string stateName, std::string value) {
  // RoleBase calls this with pUpdateMutex held, so stateApplied must not call set or getMembers,
  // which lock the same mutex.
  if (shared->apply(stateName, value)) stateApplied(stateName, value);
}

std::string Role::check_constraints(std::string destinationActor, std::string operation,
                                    std::string parameters, std::string senderActor, std::string senderRole,
                                    std::string destinationRole) {
  return check({std::move(destinationActor), std::move(operation), std::move(parameters),
                std::move(senderActor), std::move(senderRole), std::move(destinationRole)});
}

}  // namespace tavrin
