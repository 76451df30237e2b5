#include "CRFDM.h"

#include "Events.h"
#include "Output.h"

namespace tavrin {

namespace {
const char* const kPrinterRole = "HelloWorldPrinterRole";
}

std::string CRFDM::ask(std::string /*constraintType*/, std::string role, std::string /*operation*/,
                       std::string /*parameters*/, std::string senderRole, std::string receiverRole) {
  Output::progressLines(
      {"CRFDM is handling the \"ask\" event from the role...", "CRFDM is checking the constraints..."});
  // Only the sender-side check of a message to the printer role decides.
  if (receiverRole == kPrinterRole && role == senderRole)
    call(receiverRole, Events::setQoSLevel(resourceConflict ? "low" : "high"));
  return "";
}

}  // namespace tavrin
