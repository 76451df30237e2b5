/*
 * Handles a weather change in two steps: handle() forwards setWeather to the owner role and
 * changes nothing here, and the stored copy changes in updateState(). A check runs the base
 * class's check first and then prints a verdict from that copy. The verdict is output only, and
 * the method returns an empty string whatever the weather.
 */
#include "HelloWorldSenderRRFDM.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>

namespace tavrin::samples {

// Type 1 names the role HelloWorldSenderType1Role, as registered, and logs as
// HelloWorldSenderType1RRFDM.
HelloWorldSenderRRFDM::HelloWorldSenderRRFDM(int type)
    : RRFDM("HelloWorldSenderType" + std::to_string(type) + "Role"),
      senderType(type),
      typeName("HelloWorldSenderType" + std::to_string(type) + "RRFDM") {
  behavior.operations.push_back("setWeather");
}

void HelloWorldSenderRRFDM::handle(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (!event.is(Events::kSetWeather)) {
    RRFDM::handle(sender, message);
    return;
  }
  // Forwarded as it came: the role normalises it.
  call(getOwnerRole(), Events::update(Events::kWeather, event.field(1)));
}

std::string HelloWorldSenderRRFDM::check_constraints(std::string destinationActor, std::string operation,
                                                     std::string parameters, std::string senderActor,
                                                     std::string senderRole, std::string destinationRole) {
  // Nothing is needed here afterwards: the message (operation) moves on.
  RRFDM::check_constraints(std::move(destinationActor), std::move(operation), std::move(parameters),
                           std::move(senderActor), std::move(senderRole), std::move(destinationRole));
  Output::progress(typeName + " is checking the constraints...");
  Output::line(HelloWorldWeather::verdict(senderType, weather.get()));
  return "";
}

void HelloWorldSenderRRFDM::updateState(std::string stateName, std::string value) {
  // Updates to other states are ignored, without a log line.
  if (stateName != Events::kWeather) return;
  weather.set(value);
  Output::line(typeName + " weather set to " + value);
}

}  // namespace tavrin::samples
