#pragma once

#include "Api.h"
#include "RRBase.h"

namespace tavrin {

// The role representative of mode FDM: its check asks the platform's
// coordinator representative.
class TAVRIN_API RRFDM : public RRBase {
public:
  explicit RRFDM(std::string role) : RRBase(std::move(role)) {}
  ~RRFDM() override = default;

  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;
  void updateState(std::string stateName, std::string value) override;
};

}  // namespace tavrin
