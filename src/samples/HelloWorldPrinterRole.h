#pragma once

#include <atomic>

#include <tavrin/RoleBase.h>

namespace tavrin::samples {

// The printer's role: owns the QoS level that decides whether the printer is
// told to print once or twice.
class HelloWorldPrinterRole : public RoleBase {
public:
  HelloWorldPrinterRole();
  ~HelloWorldPrinterRole() override = default;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;
  void updateState(std::string stateName, std::string value) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;

  bool getQosLevel() const { return qosLevel; }

  // The command that tells the printer how often to print for a message from
  // senderRole, or "" when the sender role does not decide it.
  static std::string repetitionFor(const std::string& senderRole, bool highQos);

private:
  std::atomic<bool> qosLevel{false};
};

}  // namespace tavrin::samples
