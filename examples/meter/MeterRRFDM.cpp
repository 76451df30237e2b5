#include "MeterRRFDM.h"

#include <tavrin/Output.h>

#include "MeterRole.h"

using namespace tavrin;

std::string MeterRRFDM::check_constraints(std::string destinationActor, std::string operation,
                                          std::string parameters, std::string senderActor,
                                          std::string senderRole, std::string destinationRole) {
  RRFDM::check_constraints(destinationActor, operation, std::move(parameters), std::move(senderActor),
                           std::move(senderRole), std::move(destinationRole));
  std::string current;
  {
    std::lock_guard<std::mutex> guard(pLimitMutex);
    current = limit;
  }
  Output::line("MeterRRFDM checked " + operation + " against the limit " + current);
  // Events::refuse(reason) stops the message; "" lets it through.
  return MeterRole::verdictFor(*this, current, operation, destinationActor);
}

// Runs under the representative's state lock, for an update of the
// propagation that holds it.
void MeterRRFDM::updateState(std::string stateName, std::string value) {
  if (stateName != "limit") return;
  {
    std::lock_guard<std::mutex> guard(pLimitMutex);
    limit = value;
  }
  Output::line("MeterRRFDM limit set to " + value);
}
