#pragma once

#include <string>

#include <tavrin/Representative.h>

// The meter role's representative in mode FDM: keeps its copy of the role's
// state (MeterRole::declaration) and checks each measure against its limit
// (after the coordinator representative's ask, which the base sends),
// refusing a measure to a meter whose reading has reached the limit.
class MeterRRFDM : public tavrin::Representative {
public:
  MeterRRFDM();
  ~MeterRRFDM() override = default;

  std::string check(const tavrin::CheckRequest& request) override;
  void stateApplied(const std::string& name, const std::string& value) override;
};
