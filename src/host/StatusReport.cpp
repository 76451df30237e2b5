/*
 * Builds the status text from top to bottom in one string, to which the helpers append indented
 * lines. The actor names are read once; the pointers found for them are then walked again for the
 * roles, the representatives and the coordinator, and a dynamic_cast picks out the actors that
 * belong in each section. Roles and the coordinator are asked for their standing with a bounded
 * wait, so one that is held gives a "busy" line instead of stalling the report.
 */
#include "StatusReport.h"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Actor.h"
#include "CRBase.h"
#include "Coordinator.h"
#include "Output.h"
#include "PlatformCounters.h"
#include "PlatformSettings.h"
#include "RRBase.h"
#include "RoleBase.h"
#include "RoleStanding.h"
#include "StateLock.h"
#include "UANManager.h"

namespace tavrin {

#ifndef TAVRIN_VERSION
#error "TAVRIN_VERSION is defined by the build, from the CMake project's version"
#endif

namespace {

// When the library was loaded: as good as the process's start.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();
// How long the report waits for a role or the coordinator that a
// propagation holds.
constexpr std::chrono::milliseconds kOwnerWait{200};

std::string valuesOf(const Registrations::Values& values) {
  std::string text;
  for (const auto& value : values) text += (text.empty() ? "" : ", ") + value.first + "=" + value.second;
  return text.empty() ? "none propagated" : text;
}

// Semicolons part the entries because commas already part the states inside one: an entry r owed a
// and b, then s owed c, reads "r (a, b); s (c)".
std::string owedOf(const std::map<std::string, std::set<std::string>>& owed) {
  std::string text;
  for (const auto& entry : owed) {
    text += (text.empty() ? "" : "; ") + entry.first + " (";
    std::string states;
    for (const std::string& state : entry.second) states += (states.empty() ? "" : ", ") + state;
    text += states + ")";
  }
  return text.empty() ? "nothing" : text;
}

// Days are split off first and the remainder is shown as a clock: 93784 s is 1 day and 7384 s,
// which prints as "1d 02:03:04". The steady clock keeps the figure right when the system's time is
// changed.
std::string uptime() {
  long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kStarted).count();
  const long long days = seconds / 86400;
  seconds %= 86400;
  char text[64];
  std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld", days, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// Each depth is two spaces, so depth 3 indents by six. The line end is added here, so text comes
// without one; depth must not be negative, as the cast would turn it into a huge count.
void add(std::string& out, int depth, const std::string& text) {
  out += std::string(2 * static_cast<std::size_t>(depth), ' ') + text + "\n";
}

void registrations(std::string& out, const Registrations::Standing& standing) {
  add(out, 3, "incarnation: " + standing.incarnation);
  add(out, 3, "representatives: " + StatusReport::listed(standing.names));
  add(out, 3, "state: " + valuesOf(standing.current));
  add(out, 3, "repairs owed: " + owedOf(standing.owed));
}

// A short digest of a propagation's token (the first 8 hex digits of its
// SHA-256): enough to tell propagations apart, nothing a peer could send
// as the token (the status is read by anyone who reaches the platform).
std::string digestOf(const std::string& token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Four bytes give the eight digits, the high half of each first: 0xa7 becomes "a7".
  for (int i = 0; i < 4; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xf];
  }
  return text;
}

void lock(std::string& out, const StateLock::Standing& standing) {
  // Only an owner's hold has a propagation and a lease to show; an owner without a token shows "-"
  // rather than the digest of an empty string.
  if (standing.holder == StateLock::Holder::Owner)
    add(out, 3,
        "lock: held by an owner, propagation " +
            (standing.token.empty() ? std::string("-") : "digest " + digestOf(standing.token)) +
            ", lease left " + std::to_string(standing.leaseLeft.count()) + " ms");
  else
    add(out, 3, standing.holder == StateLock::Holder::None ? "lock: free" : "lock: held by an ask");
  // Copied into the type valuesOf takes. Emptiness is tested here because valuesOf would say "none
  // propagated", while a representative is on the receiving side.
  Registrations::Values values(standing.values.begin(), standing.values.end());
  add(out, 3, "state: " + (values.empty() ? std::string("none received") : valuesOf(values)));
}

}  // namespace

std::string StatusReport::listed(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string text;
  const std::size_t shown = std::min(names.size(), kMostListed);
  for (std::size_t i = 0; i < shown; ++i) text += (text.empty() ? "" : ", ") + Output::excerpt(names[i]);
  // With 103 names, 100 are listed and the text ends ", ... and 3 more (103 in all)".
  if (shown < names.size())
    text += ", ... and " + std::to_string(names.size() - shown) + " more (" + std::to_string(names.size()) +
            " in all)";
  return text;
}

std::string StatusReport::text() {
  const PropertyReader& configuration = PlatformSettings::configuration();
  std::string out;
  add(out, 0, "Platform " + configuration.getPlatformName());
  add(out, 1, std::string("version: ") + TAVRIN_VERSION);
  add(out, 1, "uptime: " + uptime());

  add(out, 1, "settings:");
  for (const std::string& line : configuration.settings()) add(out, 2, line);

  std::vector<ActorName> names;
  UANManager::Instance()->getActorNames(names);
  std::vector<Actor*> actors;
  add(out, 1, "actors: " + std::to_string(names.size()));
  for (const ActorName& name : names) {
    Actor* actor = UANManager::Instance()->getLocalActor(name.uan);
    // A name may no longer lead to a local actor by the time it is looked up. It is skipped, so
    // the count above can exceed the lines that follow.
    if (actor == nullptr) continue;
    actors.push_back(actor);
    const std::string role = actor->getRole();
    add(out, 2, name.uan + "  role: " + (role.empty() ? "none" : role));
  }

  add(out, 1, "roles:");
  bool any = false;
  for (Actor* actor : actors) {
    auto* role = dynamic_cast<RoleBase*>(actor);
    if (role == nullptr) continue;
    any = true;
    add(out, 2, role->uan());
    // An empty result means the role was not free within the wait. The wait applies to each role
    // in turn, so five held roles can add about a second to the report.
    const std::optional<RoleBase::Standing> standing = role->standing(kOwnerWait);
    if (!standing) {
      add(out, 3, "busy: a propagation holds the role");
      continue;
    }
    add(out, 3, "members: " + StatusReport::listed(standing->members));
    registrations(out, standing->registrations);
  }
  if (!any) add(out, 2, "none");

  add(out, 1, "representatives:");
  any = false;
  for (Actor* actor : actors) {
    // An actor is tried as RRBase first and as CRBase only if that fails, so it appears at most
    // once in this section.
    if (auto* representative = dynamic_cast<RRBase*>(actor)) {
      any = true;
      add(out, 2, representative->uan() + "  of the role " + representative->getOwnerRole());
      lock(out, representative->stateLock().standing());
    } else if (auto* representative = dynamic_cast<CRBase*>(actor)) {
      any = true;
      const std::string incarnation = representative->registeredIncarnation();
      add(out, 2,
          representative->uan() + "  of the Coordinator, incarnation " +
              (incarnation.empty() ? "none" : incarnation));
      lock(out, representative->lockStanding());
    }
  }
  if (!any) add(out, 2, "none");

  // The flag is shared by the three sections and must be cleared before each, or an earlier match
  // would suppress this one's "none" line.
  any = false;
  for (Actor* actor : actors) {
    auto* coordinator = dynamic_cast<Coordinator*>(actor);
    if (coordinator == nullptr) continue;
    any = true;
    add(out, 1, "coordinator:");
    add(out, 2, coordinator->uan());
    const std::optional<Registrations::Standing> standing = coordinator->standing(kOwnerWait);
    if (standing)
      registrations(out, *standing);
    else
      add(out, 3, "busy: a propagation holds the coordinator");
  }
  if (!any) add(out, 1, "coordinator: none on this platform");

  add(out, 1, "counters:");
  // Takes the number of names read above, so that the counters rest on the same snapshot as the
  // actors section. The cast prints each value without decimals.
  for (const PlatformCounters::Reading& reading : PlatformCounters::readings(names.size()))
    add(out, 2, reading.words + ": " + std::to_string(static_cast<long long>(reading.value)));
  const PlatformCounters::Histogram propagations = PlatformCounters::propagations();
  char seconds[32];
  // Formatted by hand for three decimals, where std::to_string would give six.
  std::snprintf(seconds, sizeof seconds, "%.3f", propagations.sumSeconds);
  add(out, 2, "propagations: " + std::to_string(propagations.count) + ", " + seconds + " s in all");
  return out;
}

}  // namespace tavrin
