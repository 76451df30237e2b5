#pragma once

#include <mutex>
#include <string>

#include <tavrin/RoleBase.h>

// The meters' role. Its shared state is "limit", set by a synchronous
// "setLimit|<n>" and propagated to every registered MeterRRFDM; "limit"
// answers the role's own copy.
class MeterRole : public tavrin::RoleBase {
public:
  MeterRole();
  ~MeterRole() override = default;

  std::string handle_synch(std::string sender, std::string message) override;
  void updateState(std::string stateName, std::string value) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;

  // The role's rule, for its own check and its representatives': a
  // "measure" to a meter whose reading (asked by checker) has reached a
  // limit that is a number is refused; everything else passes ("").
  static std::string verdictFor(tavrin::Actor& checker, const std::string& limit,
                                const std::string& operation, const std::string& meter);

private:
  std::mutex pLimitMutex;
  // Guarded by pLimitMutex: "limit" reads it while a propagation writes it.
  std::string limit = "none";
};
