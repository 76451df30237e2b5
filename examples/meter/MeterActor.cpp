#include "MeterActor.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>

using namespace tavrin;

MeterActor::MeterActor() { behavior.operations = {"measure", "reading"}; }

void MeterActor::handle(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is("sendMeasure")) {
    // Checked here for this meter's role, and where the receiver lives for
    // the receiver's.
    send(event.field(1), "measure");
    return;
  }
  if (message != "measure") {
    Actor::handle(sender, message);
    return;
  }
  // The line carries the count this measure made, read in the same step.
  const int count = ++readings;
  Output::line(uan() + " measured for " + sender + ", reading " + std::to_string(count));
}

std::string MeterActor::handle_synch(std::string sender, std::string message) {
  if (message == "reading") return std::to_string(readings.load());
  // Everything else, the role query "role" among it, is the base's.
  return Actor::handle_synch(sender, message);
}
