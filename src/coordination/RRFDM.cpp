#include "RRFDM.h"

#include "Events.h"
#include "OrvelPlatform.h"
#include "Output.h"

namespace tavrin {

std::string RRFDM::check_constraints(std::string /*destinationActor*/, std::string operation,
                                     std::string parameters, std::string /*senderActor*/,
                                     std::string senderRole, std::string destinationRole) {
  // The message (operation) is needed no more: the "ask" is built around it.
  std::string event =
      Events::ask(getOwnerRole(), std::move(operation), parameters, senderRole, destinationRole);
  const std::string& crName = OrvelPlatform::Instance()->getCR();
  Output::progress("Role representative is sending an \"ask\" event to the coordinator representative...");
  call(crName, std::move(event));
  return "";
}

void RRFDM::updateState(std::string /*stateName*/, std::string /*value*/) {}

}  // namespace tavrin
