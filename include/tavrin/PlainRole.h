#pragma once

#include "Api.h"
#include "RoleBase.h"

namespace tavrin {

// A role with no state of its own and no rule of its own (the ping and pong
// roles, and the base of TallyRole): membership and representatives only.
class TAVRIN_API PlainRole : public RoleBase {
public:
  PlainRole() = default;
  ~PlainRole() override = default;

  void updateState(std::string stateName, std::string value) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;
};

}  // namespace tavrin
