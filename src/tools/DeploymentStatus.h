#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ActorDirectory.h"

namespace tavrin {

// What every platform of a deployment says of itself, gathered from their
// status objects at once, with the platforms that do not answer and those
// whose actors are bound but that offer no status: the data of "tavrinctl
// status" in both its forms, and of the web view.
class DeploymentStatus {
public:
  enum class Outcome {
    Answered,
    Unanswered,     // cannot be reached, or does not answer in time
    Failed,         // answered with another failure
    NotAStatus,     // what is bound under its name is another object
    Ended,          // no status, and its actors are shown gone
    WithoutStatus,  // actors bound, no status: an earlier build, or starting
  };
  struct Platform {
    std::string name;
    Outcome outcome = Outcome::Answered;
    std::string report;   // the status text, when it answered
    std::string problem;  // why not, in words that follow the platform's name
  };

  // The platforms that bind a status object, in the directory's order.
  // Throws what the Naming Service throws.
  static std::vector<std::string> platformsWithStatus(const ActorDirectory& directory);
  // Asks each of platforms for its status, BoundedFanout::kAtOnce at a time, each
  // within timeoutMs; with lookForOthers (platforms then being all that
  // bind a status), also names the platforms whose actors are bound without
  // a status. A platform unbound meanwhile is left
  // out. Throws what the Naming Service throws when it cannot be listed.
  static DeploymentStatus gather(const ActorDirectory& directory, const std::vector<std::string>& platforms,
                                 int timeoutMs, bool lookForOthers);

  const std::vector<Platform>& withStatus() const { return asked; }
  const std::vector<Platform>& withoutStatus() const { return others; }

  // One document: every platform as it reads (StatusReading) or why it does
  // not, and across them each role with its representatives and the
  // coordinator with its own.
  nlohmann::json json() const;
  // The same document when the Naming Service itself failed.
  static nlohmann::json unreachable(const std::string& problem);

private:
  std::vector<Platform> asked, others;
};

}  // namespace tavrin
