#include "MeterRRFDM.h"

#include <tavrin/Output.h>

#include "MeterRole.h"

using namespace tavrin;

MeterRRFDM::MeterRRFDM() : Representative("MeterRole", MeterRole::declaration()) {}

std::string MeterRRFDM::check(const CheckRequest& request) {
  // Read once: the line and the verdict name the same limit.
  const std::string limit = state().text("limit");
  Output::line("MeterRRFDM checked " + request.message + " against the limit " + limit);
  // Events::refuse(reason) stops the message; "" lets it through.
  return MeterRole::verdictFor(*this, limit, request);
}

// Runs under the representative's state lock, once the value is in state().
void MeterRRFDM::stateApplied(const std::string& name, const std::string& value) {
  Output::line("MeterRRFDM " + name + " set to " + value);
}
