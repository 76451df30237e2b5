#pragma once

#include <memory>
#include <string>

#include "Api.h"
#include "CheckRequest.h"
#include "RRFDM.h"
#include "RoleState.h"

namespace tavrin {

// A role representative of mode FDM that keeps its copy of the role's
// shared state, built from the same StateDeclaration as the role (Role).
// The role's propagations land in state(), under the representative's
// state lock; each check first asks the coordinator representative, as
// RRFDM does, then reads one CheckRequest. A synchronous message that is
// the name of a declared state answers its current text.
class TAVRIN_API Representative : public RRFDM {
public:
  Representative(std::string role, StateDeclaration declaration);
  ~Representative() override;

  std::string handle_synch(std::string sender, std::string message) override;

  // The check of one message of the role's members: "" lets it through,
  // Events::refuse(reason) refuses it. Passes everything unless redefined.
  virtual std::string check(const CheckRequest& request);
  // Called after a declared state took value, under the state lock.
  virtual void stateApplied(const std::string& name, const std::string& value);

  const SharedState& state() const;

  // The platform's hooks, answered through state() and check().
  void updateState(std::string stateName, std::string value) final;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) final;

private:
  std::unique_ptr<SharedState> shared;
};

}  // namespace tavrin
