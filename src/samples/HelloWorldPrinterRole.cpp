/*
 * Holds the QoS level and applies it to checks. A setQoSLevel event is taken in handle_synch() and
 * published as a state update, while the member itself changes in updateState(). A check first
 * gives the printer its repeat command, if the sender role calls for one, and then asks the
 * coordinator representative.
 */
#include "HelloWorldPrinterRole.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>

namespace tavrin::samples {

namespace {
const char* const kRoleName = "HelloWorldPrinterRole";
}

HelloWorldPrinterRole::HelloWorldPrinterRole() { behavior.operations.push_back("setQoSLevel"); }

// Messages delivered this way are dropped; setQoSLevel is acted on in handle_synch().
void HelloWorldPrinterRole::handle(std::string /*sender*/, std::string /*message*/) {}

std::string HelloWorldPrinterRole::handle_synch(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kSetQoSLevel)) {
    synchronizeStateUpdate(Events::kQosLevel, event.field(1));
    return "";
  }
  return RoleBase::handle_synch(sender, message);
}

void HelloWorldPrinterRole::updateState(std::string stateName, std::string value) {
  if (stateName != Events::kQosLevel) return;
  qosLevel = value == "high";
  Output::write("QosLevel set to " + value);
}

std::string HelloWorldPrinterRole::check_constraints(std::string destinationActor, std::string operation,
                                                     std::string parameters, std::string /*senderActor*/,
                                                     std::string senderRole, std::string destinationRole) {
  Output::progress(kRoleName);
  const std::string repetition = repetitionFor(senderRole, qosLevel);
  if (!repetition.empty()) call(destinationActor, repetition);
  call(coordinatorRepresentative(),
       Events::ask(kRoleName, std::move(operation), parameters, senderRole, destinationRole));
  return "";
}

std::string HelloWorldPrinterRole::repetitionFor(const std::string& senderRole, bool highQos) {
  // Type 1 senders follow the level: high gives two greetings, otherwise one. Type 2 senders get
  // two at either level.
  if (senderRole == "HelloWorldSenderType1Role") return highQos ? "setRepeatTrue" : "setRepeatFalse";
  if (senderRole == "HelloWorldSenderType2Role") return "setRepeatTrue";
  // Empty makes check_constraints() skip the command, so the printer's flag stays as it was.
  return "";
}

}  // namespace tavrin::samples
