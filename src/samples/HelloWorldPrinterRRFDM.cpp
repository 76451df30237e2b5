/*
 * Keeps a copy of the QoS level through updateState() and picks the printer's repeat command from
 * it during a check. The choice itself is made by HelloWorldPrinterRole::repetitionFor(), so role
 * and representative follow the same rule.
 */
#include "HelloWorldPrinterRRFDM.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>
#include "HelloWorldPrinterRole.h"

namespace tavrin::samples {

void HelloWorldPrinterRRFDM::handle(std::string sender, std::string message) {
  // The base closes a propagation its owner gave up on.
  RRFDM::handle(sender, message);
}

std::string HelloWorldPrinterRRFDM::check_constraints(std::string destinationActor, std::string operation,
                                                      std::string parameters, std::string senderActor,
                                                      std::string senderRole, std::string destinationRole) {
  // The message (operation) is not needed here afterwards: it moves on.
  RRFDM::check_constraints(destinationActor, std::move(operation), std::move(parameters),
                           std::move(senderActor), senderRole, std::move(destinationRole));
  Output::progress("HelloWorldPrinterRRFDM is checking the constraints...");
  // senderRole and destinationActor were copied, not moved, into the base call because they are
  // still read here.
  const std::string repetition = HelloWorldPrinterRole::repetitionFor(senderRole, qosLevel);
  if (!repetition.empty()) call(destinationActor, repetition);
  return "";
}

void HelloWorldPrinterRRFDM::updateState(std::string stateName, std::string value) {
  if (stateName != Events::kQosLevel) return;
  // Matches the exact text "high"; "High" or "low" gives false.
  qosLevel = value == "high";
  Output::line("QoSLevel set to " + value);
}

}  // namespace tavrin::samples
