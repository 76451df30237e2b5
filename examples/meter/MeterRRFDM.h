#pragma once

#include <mutex>
#include <string>

#include <tavrin/RRFDM.h>

// The meter role's representative in mode FDM: keeps its copy of the role's
// limit and checks each measure against it (after the coordinator
// representative's ask, which the base sends), refusing a measure to a meter
// whose reading has reached the limit.
class MeterRRFDM : public tavrin::RRFDM {
public:
  MeterRRFDM() : RRFDM("MeterRole") {}
  ~MeterRRFDM() override = default;

  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;
  void updateState(std::string stateName, std::string value) override;

private:
  std::mutex pLimitMutex;
  // Guarded by pLimitMutex: checks read it on ORB threads.
  std::string limit = "none";
};
