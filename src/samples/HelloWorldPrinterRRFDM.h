#pragma once

#include <atomic>

#include <tavrin/RRFDM.h>

namespace tavrin::samples {

// The printer role's representative: tells the printer how often to print
// from its copy of the QoS level.
class HelloWorldPrinterRRFDM : public RRFDM {
public:
  HelloWorldPrinterRRFDM() : RRFDM("HelloWorldPrinterRole") {}
  ~HelloWorldPrinterRRFDM() override = default;

  void handle(std::string sender, std::string message) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;
  void updateState(std::string stateName, std::string value) override;

  bool getQosLevel() const { return qosLevel; }

private:
  std::atomic<bool> qosLevel{false};
};

}  // namespace tavrin::samples
