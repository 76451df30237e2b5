#pragma once

#include <mutex>
#include <string>

#include <tavrin/RoleBase.h>

// The meters' role. Its shared state is "limit", set by a synchronous
// "setLimit|<n>" and propagated to every registered MeterRRFDM; "limit"
// answers the role's own copy.
class MeterRole : public RoleBase {
public:
  MeterRole();
  ~MeterRole() override = default;

  std::string handle_synch(std::string sender, std::string message) override;
  void updateState(std::string stateName, std::string value) override;
  std::string check_constraints(std::string destinationActor, std::string operation,
                                std::string parameters, std::string senderActor,
                                std::string senderRole, std::string destinationRole) override;

private:
  std::mutex pLimitMutex;
  // Guarded by pLimitMutex: "limit" reads it while a propagation writes it.
  std::string limit = "none";
};
