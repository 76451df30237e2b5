/*
 * Reduces each setWeather value to one of three words and publishes it as a state update; the
 * member itself changes in updateState(). A check asks the coordinator representative and then
 * prints a verdict, which has no effect on the empty string returned.
 */
#include "HelloWorldSenderRole.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>

namespace tavrin::samples {

HelloWorldSenderRole::HelloWorldSenderRole(int type)
    : senderType(type), roleName("HelloWorldSenderType" + std::to_string(type) + "Role") {
  behavior.operations.push_back("setWeather");
}

void HelloWorldSenderRole::handle(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (!event.is(Events::kSetWeather)) {
    Actor::handle(sender, message);
    return;
  }
  // Normalised before publishing, so "stormy" goes out as "normal".
  synchronizeStateUpdate(Events::kWeather, HelloWorldWeather::normalise(event.field(1)));
}

void HelloWorldSenderRole::updateState(std::string stateName, std::string value) {
  if (stateName != Events::kWeather) return;
  weather.set(value);
  Output::line(roleName + " weather set to " + value);
}

std::string HelloWorldSenderRole::check_constraints(std::string /*destinationActor*/, std::string operation,
                                                    std::string parameters, std::string /*senderActor*/,
                                                    std::string senderRole, std::string destinationRole) {
  Output::progress(roleName);
  call(coordinatorRepresentative(),
       Events::ask(roleName, std::move(operation), parameters, senderRole, destinationRole));
  if (senderType == 2) Output::progress(roleName + " constraints done.");
  // The weather is read after the coordinator call, so a change that lands during that call shows
  // in this line.
  Output::line(HelloWorldWeather::verdict(senderType, weather.get()));
  return "";
}

}  // namespace tavrin::samples
