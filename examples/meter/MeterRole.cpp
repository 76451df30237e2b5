#include "MeterRole.h"

#include <charconv>
#include <optional>

#include <tavrin/Events.h>
#include <tavrin/Output.h>

using namespace tavrin;

namespace {

// The whole text as a number; nothing for "none" or any other text.
std::optional<int> numberIn(const std::string& text) {
  int number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace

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

// A check sent to the role itself (by a peer asking whether a measure would
// pass) is answered by the same rule as its representatives'.
std::string MeterRole::check_constraints(std::string destinationActor, std::string operation, std::string,
                                         std::string, std::string, std::string) {
  std::string current;
  {
    std::lock_guard<std::mutex> guard(pLimitMutex);
    current = limit;
  }
  return verdictFor(*this, current, operation, destinationActor);
}

std::string MeterRole::verdictFor(Actor& checker, const std::string& limit, const std::string& operation,
                                  const std::string& meter) {
  const std::optional<int> bound = numberIn(limit);
  if (operation != "measure" || !bound) return "";
  // "" when the meter cannot be reached: the measure passes.
  const std::string reading = checker.call(meter, "reading");
  const std::optional<int> count = numberIn(reading);
  if (!count || *count < *bound) return "";
  return Events::refuse("the reading " + reading + " of " + meter + " has reached the limit " + limit);
}
