#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tavrin {

// Reads the text a platform's status object answers (StatusReport) back into
// its parts: version, uptime, settings, actors with their roles, roles with
// members and registrations, representatives with their lock and state, the
// coordinator and the counters. Lines it does not know are passed over, so
// a platform of a later build still reads as far as it agrees.
class StatusReading {
public:
  static nlohmann::json of(const std::string& report);

  // The names of a list as StatusReport writes it ("none", or names
  // separated by ", ", perhaps ending "... and N more (M in all)"); the
  // count of those not listed goes to more.
  static nlohmann::json names(const std::string& text, long long& more);
  // "key=value, ..." or "none ..." as an object.
  static nlohmann::json values(const std::string& text);
  // "free", "held by an ask", or "held by an owner, propagation digest D,
  // lease left N ms".
  static nlohmann::json lock(const std::string& text);
  // "nothing", or "representative (state, ...); ..." as an object of lists.
  static nlohmann::json owed(const std::string& text);
};

}  // namespace tavrin
