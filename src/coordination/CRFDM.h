#pragma once

#include "CRBase.h"

namespace tavrin {

// The coordinator representative of mode FDM: a resource conflict lowers the
// printer role's quality of service.
class CRFDM : public CRBase {
public:
  CRFDM() = default;
  ~CRFDM() override = default;

  std::string ask(std::string constraintType, std::string role, std::string operation, std::string parameters,
                  std::string senderRole, std::string receiverRole) override;
};

}  // namespace tavrin
