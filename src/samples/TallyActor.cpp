#include "TallyActor.h"

#include <tavrin/Output.h>

namespace tavrin::samples {

TallyActor::TallyActor() { behavior.operations = {"add", "total"}; }

void TallyActor::handle(std::string sender, std::string message) {
  if (message != "add") {
    Actor::handle(sender, message);
    return;
  }
  // The line carries the count this add made, read in the same step.
  const int total = ++count;
  Output::line(uan() + " counted an add from " + sender + ", total " + std::to_string(total));
}

std::string TallyActor::handle_synch(std::string sender, std::string message) {
  if (message == "total") return std::to_string(count.load());
  // Every other question, the message manager's "role" among them, gets the
  // base's answer: the role this actor plays.
  return Actor::handle_synch(sender, message);
}

}  // namespace tavrin::samples
