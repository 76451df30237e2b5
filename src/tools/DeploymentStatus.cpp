/*
 * Gathers the state of a deployment's platforms and merges it into one JSON document. gather()
 * asks the listed platforms for their reports and, if told to, looks beside that for platforms
 * known only by their bound actors; both probes run through BoundedFanout into slots fixed
 * beforehand, so the threads need no lock. json() then has StatusReading parse each report that
 * was answered, and joins the parts by role and coordinator across platforms. A failed platform
 * stays in the document with its problem, so one failure does not hide the rest.
 */
#include "DeploymentStatus.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

#include "ActorName.h"
#include "BoundedFanout.h"
#include "CorbaError.h"
#include "NamingPath.h"
#include "Predecessor.h"
#include "StatusReading.h"
#include "StatusServant.h"

namespace tavrin {

namespace {

// These words become the "state" of a platform in the document, and the web page's style matches
// "answers" literally, so changing a word changes what its readers see. WithoutStatus leaves the
// switch for the final return, which gives every path a value.
const char* wordOf(DeploymentStatus::Outcome outcome) {
  switch (outcome) {
    case DeploymentStatus::Outcome::Answered:
      return "answers";
    case DeploymentStatus::Outcome::Unanswered:
      return "no-answer";
    case DeploymentStatus::Outcome::Failed:
      return "failed";
    case DeploymentStatus::Outcome::NotAStatus:
      return "not-a-status";
    case DeploymentStatus::Outcome::Ended:
      return "ended";
    case DeploymentStatus::Outcome::WithoutStatus:
      break;
  }
  return "no-status";
}

// The status of one platform; empty when it was unbound since the listing.
std::optional<DeploymentStatus::Platform> ask(const ActorDirectory& directory, const std::string& platform) {
  DeploymentStatus::Platform found;
  found.name = platform;
  try {
    CORBA::Object_var bound = directory.objectIn(StatusServant::nameOf(platform));
    PlatformStatus_var status = PlatformStatus::_narrow(bound.in());
    // A nil result means the object exists but is of another type, which is told apart from a
    // platform that fails to answer.
    if (CORBA::is_nil(status.in())) {
      found.outcome = DeploymentStatus::Outcome::NotAStatus;
      found.problem = "is bound to what is no platform status";
      return found;
    }
    CORBA::String_var report = status->report();
    found.report = report.in();
  } catch (const CosNaming::NamingContext::NotFound&) {
    // This handler must come before the one for CORBA::Exception, which is a base of NotFound and
    // would turn an unbound platform into a failed one.
    return std::nullopt;
  } catch (const CORBA::Exception& exception) {
    const bool unanswered = CorbaError::isUnanswered(exception);
    found.outcome = unanswered ? DeploymentStatus::Outcome::Unanswered : DeploymentStatus::Outcome::Failed;
    found.problem = (unanswered ? "cannot be reached, or did not answer in time: " : "failed: ") +
                    CorbaError::describe(exception);
  }
  return found;
}

// The platforms whose actors are bound but that bind no status: platforms
// that ended in order (they withdraw their status, not their actors'
// bindings), builds that predate it, or platforms still starting. Each is
// told by one of its actors, the first bound.
std::vector<DeploymentStatus::Platform> platformsWithoutStatus(const ActorDirectory& directory,
                                                               const std::vector<std::string>& withStatus,
                                                               int timeoutMs) {
  // The two lists grow together: firstActors[i] is the actor that stands for platforms[i]. If P1
  // has a status and the listing gives actors of P1, P2 and P2, only P2 is kept, with the first of
  // its two actors.
  std::vector<std::string> platforms, firstActors;
  for (const std::string& uan : directory.uans()) {
    const std::string platform = ActorName::platformOf(uan);
    if (platform.empty() || std::find(withStatus.begin(), withStatus.end(), platform) != withStatus.end() ||
        std::find(platforms.begin(), platforms.end(), platform) != platforms.end())
      continue;
    platforms.push_back(platform);
    firstActors.push_back(uan);
  }
  std::vector<DeploymentStatus::Platform> found(platforms.size());
  BoundedFanout::run(platforms.size(), BoundedFanout::kAtOnce, [&](std::size_t i) {
    // Stays false when the lookup or the probe fails, so a platform is called ended only on a
    // positive finding. The exceptions are swallowed here because work given to BoundedFanout must
    // not throw.
    bool ended = false;
    try {
      CORBA::Object_var bound = directory.object(firstActors[i]);
      ended = !CORBA::is_nil(bound.in()) && Predecessor::ofBound(bound.in(), timeoutMs).leavesTheName();
    } catch (const CosNaming::NamingContext::NotFound&) {
    } catch (const CORBA::Exception&) {
    }
    // The fields are name, outcome, report and problem in that order; the report is empty because
    // none was offered.
    found[i] = {platforms[i],
                ended ? DeploymentStatus::Outcome::Ended : DeploymentStatus::Outcome::WithoutStatus, "",
                ended ? "has ended; its actors are still bound (tavrinctl prune removes them)"
                      : "has actors bound but offers no status (an earlier build, or it is starting)"};
  });
  return found;
}

std::string nowInUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  // The format yields 20 characters for a four-digit year, so text has room for them and the null.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

nlohmann::json platformEntry(const DeploymentStatus::Platform& platform) {
  nlohmann::json entry = {{"name", platform.name},
                          {"answers", platform.outcome == DeploymentStatus::Outcome::Answered},
                          {"state", wordOf(platform.outcome)}};
  // Without an answer there is no report to parse, so the entry ends with the problem and has no
  // "roles" or "representatives"; json() checks "answers" before it reads those.
  if (platform.outcome != DeploymentStatus::Outcome::Answered) {
    entry["problem"] = platform.problem;
    return entry;
  }
  // The parsed keys join the three above without replacing them: the name the platform gives
  // itself arrives as "reportedName", so "name" stays the one it is bound under.
  entry.update(StatusReading::of(platform.report));
  return entry;
}

// A representative as the deployment's view shows it, beside its platform.
nlohmann::json representativeEntry(const nlohmann::json& representative, const std::string& platform) {
  nlohmann::json entry = {{"uan", representative.value("uan", "")}, {"platform", platform}};
  // Only keys that were reported are copied, so a reader can tell a lock that was not reported
  // from a free one.
  for (const char* key : {"incarnation", "lock", "state"})
    if (representative.contains(key)) entry[key] = representative[key];
  return entry;
}

// Both json() and unreachable() start from this, so a reader finds the same keys whether or not
// the Naming Service worked.
nlohmann::json emptyDocument() {
  return {{"context", NamingPath::context()},
          {"gathered", nowInUtc()},
          {"platforms", nlohmann::json::array()},
          {"roles", nlohmann::json::array()},
          {"coordinator", nullptr}};
}

}  // namespace

std::vector<std::string> DeploymentStatus::platformsWithStatus(const ActorDirectory& directory) {
  return directory.objectsIn(StatusServant::contextName());
}

// The caller's list is used as it stands, and it also serves to exclude platforms from the second
// search. With lookForOthers each of the two searches has its own bound of kAtOnce, so up to 32
// probes can run together.
DeploymentStatus DeploymentStatus::gather(const ActorDirectory& directory,
                                          const std::vector<std::string>& platforms, int timeoutMs,
                                          bool lookForOthers) {
  DeploymentStatus status;
  // Both at once, so that a hung platform of either kind costs one timeout.
  std::thread lookingForOthers;
  if (lookForOthers)
    lookingForOthers = std::thread([&] {
      try {
        // Only this thread touches others until the join below. An exception that left the
        // thread's function would end the process, hence the handler around the call.
        status.others = platformsWithoutStatus(directory, platforms, timeoutMs);
      } catch (const CORBA::Exception&) {
        // The Naming Service failed since it listed the platforms: none named.
      }
    });
  // One slot per platform, each written by one prober only.
  std::vector<std::optional<Platform>> found(platforms.size());
  BoundedFanout::run(platforms.size(), BoundedFanout::kAtOnce,
                     [&](std::size_t i) { found[i] = ask(directory, platforms[i]); });
  // The join must come before the return, as the thread writes into status and uses the caller's
  // arguments by reference.
  if (lookingForOthers.joinable()) lookingForOthers.join();
  // Going through the slots in index order keeps the caller's order, whichever probe finished
  // first; a slot left empty is a platform that was unbound meanwhile.
  for (std::optional<Platform>& platform : found)
    if (platform) status.asked.push_back(std::move(*platform));
  return status;
}

nlohmann::json DeploymentStatus::unreachable(const std::string& problem) {
  nlohmann::json document = emptyDocument();
  document["problem"] = problem;
  return document;
}

nlohmann::json DeploymentStatus::json() const {
  nlohmann::json document = emptyDocument();
  std::map<std::string, nlohmann::json> roles;
  // Finds or creates the entry of a role. A role may be met first through a representative on
  // another platform, so it starts with a null platform, which stays null if no answering platform
  // reports the role itself. References into a std::map stay valid as more roles are added.
  const auto roleNamed = [&](const std::string& name) -> nlohmann::json& {
    nlohmann::json& role = roles[name];
    if (role.is_null())
      role = {{"name", name}, {"platform", nullptr}, {"representatives", nlohmann::json::array()}};
    return role;
  };
  nlohmann::json coordinator = {
      {"uan", nullptr}, {"platform", nullptr}, {"representatives", nlohmann::json::array()}};
  bool anyCoordination = false;
  // Platforms in others never have the outcome Answered, so they add only their own entries and
  // nothing to the roles or the coordinator.
  for (const std::vector<Platform>* platforms : {&asked, &others}) {
    for (const Platform& platform : *platforms) {
      nlohmann::json entry = platformEntry(platform);
      if (entry["answers"].get<bool>()) {
        for (const nlohmann::json& role : entry["roles"]) {
          nlohmann::json& shown = roleNamed(role.value("uan", ""));
          // A role's own "representatives" are the names registered with it, so they are stored as
          // "registered"; "representatives" here collects what the representatives' own platforms
          // report. Comparing the two shows which registered ones were not heard from. Should two
          // platforms report the same role, the later one's values replace the earlier one's.
          shown["platform"] = platform.name;
          for (auto part = role.begin(); part != role.end(); ++part)
            if (part.key() != "uan")
              shown[part.key() == "representatives" ? "registered" : part.key()] = *part;
        }
        for (const nlohmann::json& representative : entry["representatives"]) {
          if (representative.value("of", "") == "role") {
            roleNamed(representative.value("role", ""))["representatives"].push_back(
                representativeEntry(representative, platform.name));
          } else if (representative.value("of", "") == "coordinator") {
            anyCoordination = true;
            coordinator["representatives"].push_back(representativeEntry(representative, platform.name));
          }
        }
        const nlohmann::json& held = entry["coordinator"];
        // The first platform that reports a coordinator supplies its details; a later one does not
        // overwrite them.
        if (held.is_object() && coordinator["platform"].is_null()) {
          anyCoordination = true;
          coordinator["platform"] = platform.name;
          for (auto part = held.begin(); part != held.end(); ++part)
            coordinator[part.key() == "representatives" ? "registered" : part.key()] = *part;
        }
      }
      // The entry is moved away only now, since role, representative and held above all refer into
      // it.
      document["platforms"].push_back(std::move(entry));
    }
  }
  // The map hands the roles over sorted by name, so their order does not depend on which platform
  // was read first.
  for (auto& role : roles) document["roles"].push_back(std::move(role.second));
  // With neither a coordinator nor a representative of one reported, the key keeps its null from
  // emptyDocument().
  if (anyCoordination) document["coordinator"] = std::move(coordinator);
  return document;
}

}  // namespace tavrin
