/*
 * Carries an owner's state to its representatives and records what each one still lacks. propagate
 * stores the value in current, runs lock, update and unlock over names_, and notes failures in
 * missing; welcome brings one newcomer up to date through deliverTo. Whatever stays in missing is
 * retried by a single background thread until the map is empty. That thread takes the update mutex
 * itself, while callers of the other steps already hold it.
 */
#include "Registrations.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "Actor.h"
#include "Events.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PlatformCounters.h"

namespace {

// Repairs that keep failing wait up to this many retry periods apart.
constexpr int kLongestRetries = 16;

std::string newIncarnation() {
  std::random_device device;
  std::mt19937_64 generator(
      (static_cast<unsigned long long>(device()) << 32) ^ device() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::ostringstream text;
  text << std::hex << generator();
  return text.str();
}

}  // namespace

Registrations::Registrations(Actor& owner, std::mutex& updateMutex, std::string kind)
    : owner(owner), updateMutex(updateMutex), kind(std::move(kind)), incarnation_(newIncarnation()) {}

bool Registrations::add(const std::string& name) {
  if (name.empty() || name == owner.uan()) {
    Output::error(owner.uan() + " refuses to register \"" + Output::excerpt(name) +
                  "\": a representative needs a name of its own.");
    return false;
  }
  if (!ActorName::fitsUan(name.size())) {
    Output::error(owner.uan() + " refuses to register " + ActorName::tooLongToKeep(name));
    return false;
  }
  // A repeated name still answers true, so registering again counts as success.
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  return true;
}

std::string Registrations::welcome(const std::string& name) {
  if (current.empty()) return incarnation_;
  if (deliverTo(name, current)) {
    // Every current value has just been taken, so older debts are settled too.
    missing.erase(name);
    return incarnation_;
  }
  // The answer below carries the values as well, but nothing confirms that they were applied, so
  // they stay owed.
  for (const auto& state : current) missed(name, state.first);
  scheduleRepairs();
  std::string answer = incarnation_;
  for (const auto& state : current)
    answer += Events::kSeparator + state.first + Events::kSeparator + state.second;
  return answer;
}

void Registrations::propagate(const std::string& stateName, const std::string& value,
                              OwnUpdate when, const std::function<void()>& applyToOwner) {
  const PlatformCounters::Propagation timed;
  // Stored before any call, because a repair reads the value from current.
  remember(stateName, value);
  const std::string token = nextToken();
  const std::size_t count = names_.size();
  std::vector<char> locked(count, 0);
  std::vector<char> updated(count, 0);

  Output::line("Locking " + kind + "...");
  for (std::size_t i = 0; i < count; ++i) locked[i] = reached(names_[i], Events::lock(token));
  Output::line("Sending updates...");
  if (when == OwnUpdate::OnceAfterTheLocks) applyToOwner();
  const std::string update = Events::update(stateName, value, token);
  for (std::size_t i = 0; i < count; ++i) {
    // Runs for each representative, even one whose lock failed: three names mean three calls.
    if (when == OwnUpdate::BeforeEachUpdate) applyToOwner();
    // One that did not take the lock gets no update it would have to refuse.
    updated[i] = locked[i] && reached(names_[i], update);
  }
  Output::line("Unlocking " + kind + "...");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = names_[i];
    // Covers a failed lock and a failed update alike. The unlock matters even without a lock,
    // since it closes the token and a lock that arrives late is then refused.
    if (!updated[i]) {
      giveUp(name, token);
      missed(name, stateName);
      continue;
    }
    if (!owner.tryCall(name, Events::unlock(token))) giveUp(name, token);
    // Only this state is settled: a representative that owed a and b and now took a still owes b.
    const auto entry = missing.find(name);
    if (entry != missing.end()) {
      entry->second.erase(stateName);
      if (entry->second.empty()) missing.erase(entry);
    }
  }
  scheduleRepairs();
}

// Incarnation 9f3a with sequence 7 gives "9f3a.7", so tokens do not repeat within one owner.
std::string Registrations::nextToken() {
  return incarnation_ + "." + std::to_string(++sequence);
}

void Registrations::remember(const std::string& stateName, const std::string& value) {
  for (auto& state : current) {
    if (state.first == stateName) {
      state.second = value;
      return;
    }
  }
  current.emplace_back(stateName, value);
}

// Stops at the first call that fails. Unlike in propagate, a failed unlock also counts as not
// taken, so the whole delivery is repeated later.
bool Registrations::deliverTo(const std::string& name, const Values& values) {
  const std::string token = nextToken();
  bool taken = reached(name, Events::lock(token));
  for (std::size_t i = 0; taken && i < values.size(); ++i)
    taken = reached(name, Events::update(values[i].first, values[i].second, token));
  if (taken) taken = owner.tryCall(name, Events::unlock(token)).has_value();
  if (!taken) giveUp(name, token);
  return taken;
}

// An empty answer is a success; only no answer or kRefused counts as a failure.
bool Registrations::reached(const std::string& name, const std::string& event) {
  const std::optional<std::string> answer = owner.tryCall(name, event);
  return answer && *answer != Events::kRefused;
}

void Registrations::giveUp(const std::string& name, const std::string& token) {
  // One way, and from a thread of its own: a representative that did not
  // answer in time must not hold up this owner any longer, and the first
  // call on a new reference waits for the ORB's check that the object
  // exists, which a hung peer does not answer either.
  Actor* closing = &owner;
  // The thread has its own copies of name and token, as the caller's strings may be gone before it
  // sends.
  std::thread([closing, name, token] { closing->sendUnconstrained(name, Events::unlock(token)); })
      .detach();
}

void Registrations::missed(const std::string& name, const std::string& stateName) {
  missing[name].insert(stateName);
}

void Registrations::scheduleRepairs() {
  // The flag is read and set under the update mutex, which keeps the repairs to one thread.
  if (missing.empty() || repairing) return;
  repairing = true;
  // Owners live as long as the process, so the thread may keep this.
  std::thread([this] { repairLoop(); }).detach();
}

void Registrations::repairLoop() {
  const std::chrono::milliseconds period(OrvelPlatform::configuration().getCoordinationRetryMs());
  std::chrono::milliseconds wait = period;
  for (;;) {
    std::this_thread::sleep_for(wait);
    // Taken after the sleep, so propagations can run between passes but wait during one.
    const Output::LockGuard<std::mutex> guard(updateMutex);
    for (auto entry = missing.begin(); entry != missing.end();) {
      Values values;
      // Sends the latest value of each owed state, not the one that was missed.
      for (const auto& state : current)
        if (entry->second.count(state.first) > 0) values.push_back(state);
      if (deliverTo(entry->first, values)) {
        PlatformCounters::repaired();
        Output::line(entry->first + " received the state it had missed.");
        entry = missing.erase(entry);
      } else {
        ++entry;
      }
    }
    if (missing.empty()) {
      // Cleared under the same mutex that guards missing, so the next missed value starts a new
      // thread.
      repairing = false;
      return;
    }
    // With period P the waits are P, 2P, 4P, 8P and then 16P. A partly successful pass lengthens
    // the wait too.
    wait = std::min(wait * 2, period * kLongestRetries);
  }
}

bool Registrations::lockWithin(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Tries before looking at the deadline, so a wait of zero still gets one attempt. A wait of 12
  // ms tries at about 0, 5, 10 and 15 ms.
  while (!guard.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
