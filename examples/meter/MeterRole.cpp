#include "MeterRole.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>

MeterRole::MeterRole() {
  behavior.operations.push_back("setLimit");
  behavior.operations.push_back("limit");
}

std::string MeterRole::handle_synch(std::string sender, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is("setLimit")) {
    // Locks every representative, updates each, unlocks them all.
    synchronizeStateUpdate("limit", event.field(1));
    return "";
  }
  if (message == "limit") {
    std::lock_guard<std::mutex> guard(pLimitMutex);
    return limit;
  }
  // "join", "leave", "register", "update" and "check" are the base's.
  return RoleBase::handle_synch(sender, message);
}

void MeterRole::updateState(std::string stateName, std::string value) {
  if (stateName != "limit") return;
  std::lock_guard<std::mutex> guard(pLimitMutex);
  limit = value;
}

std::string MeterRole::check_constraints(std::string, std::string, std::string, std::string,
                                         std::string, std::string) {
  return "";
}
