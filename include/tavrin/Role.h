#pragma once

#include <memory>
#include <string>

#include "Api.h"
#include "CheckRequest.h"
#include "Expected.h"
#include "RoleBase.h"
#include "RoleState.h"

namespace tavrin {

// A role whose shared state is a StateDeclaration, the same one its
// representatives (Representative) are built from. The platform's updates
// land in state(); a synchronous message that is the name of a declared
// state answers its current text; set() starts the lock-update-unlock
// propagation of one value; and the role's own check reads one
// CheckRequest. A subclass keeps handle_synch for its own commands and
// passes the rest to Role::handle_synch.
class TAVRIN_API Role : public RoleBase {
public:
  // Each declared state's name is added to the behavior: the role answers it.
  explicit Role(StateDeclaration declaration);
  ~Role() override;

  std::string handle_synch(std::string sender, std::string message) override;

  // The role's own check of a message sent to it as a "check" event: ""
  // lets it through, Events::refuse(reason) refuses it. Passes everything
  // unless redefined.
  virtual std::string check(const CheckRequest& request);
  // Called after a declared state took value, under the role's update
  // mutex: it may write a line, but not call back into the role.
  virtual void stateApplied(const std::string& name, const std::string& value);

  const SharedState& state() const;
  // Propagates value as the state name to every representative, and to
  // the role (synchronizeStateUpdate); a failure, and nothing sent, for a
  // name that is not declared.
  Expected<void> set(const std::string& name, std::string value);
  Expected<void> setNumber(const std::string& name, long value);
  Expected<void> setFlag(const std::string& name, bool value);

  // The platform's hooks, answered through state() and check().
  void updateState(std::string stateName, std::string value) final;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) final;

private:
  std::unique_ptr<SharedState> shared;
};

}  // namespace tavrin
