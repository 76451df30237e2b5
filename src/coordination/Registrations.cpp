#include "Registrations.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <sys/random.h>

#include "Actor.h"
#include "CallFanout.h"
#include "DirectReferences.h"
#include "Events.h"
#include "HeldLocks.h"
#include "MessageManager.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"
#include "PlatformSettings.h"
#include "StateDigest.h"
#include "StateDirectory.h"
#include "StateFile.h"
#include "UANManager.h"

namespace tavrin {

namespace {

MessageManager::Reports reportsFor(bool failing) {
  return failing ? MessageManager::Reports::Returned : MessageManager::Reports::Written;
}

// A reference is stringified, and no peer may make the owner keep a long one.
constexpr std::size_t kLongestReference = 8192;
const char* const kReferencePrefix = "IOR:";

// The calls of one phase to representatives on other platforms are all out
// at once, so that silent ones cost the phase one call timeout whatever
// their number: as many threads as an owner keeps representatives.
constexpr std::size_t kCallsAtOnce = Registrations::kMostRegistrations;

std::string newIncarnation() {
  std::random_device device;
  std::mt19937_64 generator(
      (static_cast<unsigned long long>(device()) << 32) ^ device() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::ostringstream text;
  text << std::hex << generator();
  return text.str();
}

// A token is all that tells a propagation's events from a peer's, and anyone
// may learn an owner's incarnation: so each token ends in 64 bits from the
// system's random source, which no peer can foresee.
std::string unforeseeable() {
  unsigned long long value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t read = getrandom(bytes + got, sizeof value - got, 0);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (errno != EINTR) {
      std::random_device device;
      value = (static_cast<unsigned long long>(device()) << 32) | device();
      break;
    }
  }
  std::ostringstream text;
  text << std::hex << std::setw(16) << std::setfill('0') << value;
  return text.str();
}

// Calls a representative by name, or through the reference it registered
// with; a failure is reported under key, the name it is kept under
// ("<name>@<platform>" for one of another platform), as the status shows it.
MessageManager::Attempt callAt(const std::string& sender, const std::string& key,
                               const std::string& actorName, const std::string& reference,
                               const std::string& event, MessageManager::Reports reports) {
  if (reference.empty()) return MessageManager::Instance()->attemptCall(sender, actorName, event, reports);
  return MessageManager::Instance()->attemptCallAt(sender, reference, actorName, event, reports, key);
}

}  // namespace

Registrations::Registrations(Actor& owner, std::mutex& updateMutex, std::string kind, Now now)
    : owner(owner),
      updateMutex(updateMutex),
      kind(std::move(kind)),
      incarnation_(newIncarnation()),
      now(std::move(now)),
      fanout(std::make_unique<CallFanout>(kCallsAtOnce)),
      repairFanout(std::make_unique<CallFanout>(kCallsAtOnce)) {}

Registrations::~Registrations() = default;

std::string Registrations::keyOf(const std::string& name, const std::string& platform) {
  return platform.empty() ? name : name + "@" + platform;
}

bool Registrations::add(const std::string& name, const std::string& platform, const std::string& reference) {
  if (platform.empty() || reference.empty()) return add(name);
  // A platform name is a plain word, as tokens are.
  if (!Events::isToken(platform)) {
    Output::error(owner.uan() + " refuses to register " + Output::excerpt(name) + " of the platform \"" +
                  Output::excerpt(platform) + "\": a platform name is a plain word.");
    return false;
  }
  const std::string key = keyOf(name, platform);
  // Only platform itself registers its representatives (under TLS, its
  // certificate): no peer takes over another platform's registration.
  if (!PeerIdentity::speaksFor(platform,
                               "The registration of " + Output::excerpt(key) + " with " + owner.uan()))
    return false;
  if (reference.size() > kLongestReference || reference.rfind(kReferencePrefix, 0) != 0) {
    Output::error(owner.uan() + " refuses to register " + Output::excerpt(key) +
                  ": its reference is not one (" + Output::excerpt(reference) + ").");
    return false;
  }
  if (!add(key)) return false;
  // One that registers again from a restarted platform comes with a new reference.
  const auto known = addresses.find(key);
  if (known != addresses.end() && known->second.reference != reference)
    DirectReferences::Instance()->forget(known->second.reference);
  addresses[key] = Address{name, reference};
  const std::lock_guard<std::mutex> guard(pNamesMutex);
  registered[key] = reference;
  return true;
}

Registrations::Address Registrations::addressOf(const std::string& name) const {
  const auto found = addresses.find(name);
  return found == addresses.end() ? Address{name, ""} : found->second;
}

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
  // A numbered name is its platform's to register.
  const std::string platform = ActorName::platformOf(name);
  if (!platform.empty() && !PeerIdentity::speaksFor(platform, "The registration of " + Output::excerpt(name) +
                                                                  " with " + owner.uan()))
    return false;
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
    if (names_.size() >= kMostRegistrations) {
      if (!fullSaid)
        Output::error(owner.uan() + " refuses to register " + Output::excerpt(name) + ": it has " +
                      std::to_string(kMostRegistrations) +
                      " representatives, the most an owner keeps; "
                      "further registrations are refused without a line until one is dropped.");
      fullSaid = true;
      return false;
    }
    names_.push_back(name);
    const std::lock_guard<std::mutex> guard(pNamesMutex);
    registered.emplace(name, "");
  }
  return true;
}

std::string Registrations::incarnationFor(const std::string& name, const std::string& reference) {
  if (!name.empty()) {
    const std::lock_guard<std::mutex> guard(pNamesMutex);
    const auto kept = registered.find(name);
    // One whose registration another reference took over is not registered
    // as itself: it registers again.
    if (kept == registered.end() || (!reference.empty() && kept->second != reference))
      return incarnation_ + Events::kSeparator + Events::kUnregistered;
  }
  return incarnation_;
}

bool Registrations::mayReplace(const std::string& name, const std::string& platform,
                               const std::string& reference) {
  const std::string key = keyOf(name, platform);
  Address kept;
  {
    const Output::LockGuard<std::mutex> guard(updateMutex);
    const auto known = addresses.find(key);
    if (platform.empty() || reference.empty() || known == addresses.end() ||
        known->second.reference == reference)
      return true;
    kept = known->second;
  }
  // Asked without the update mutex: a kept reference that does not answer
  // holds up nothing but this registration.
  const MessageManager::Attempt probe =
      callAt(owner.uan(), key, kept.name, kept.reference, Events::role(), MessageManager::Reports::Returned);
  if (!probe.answer) {
    Output::warning(owner.uan() + " lets " + Output::excerpt(key) +
                    " register with another reference: the one it kept does not answer (" + probe.failure +
                    ").");
    return true;
  }
  Output::error(owner.uan() + " refuses to register " + Output::excerpt(key) +
                " with another reference: the one it keeps answers.");
  return false;
}

std::string Registrations::catchUp(const std::string& name) {
  // A notice costs a look-up: what is owed goes out from the repairs'
  // threads, at most once per retry period, so no stream of notices holds
  // the owner or makes it call anyone more often.
  if (missing.count(name) > 0 && std::find(names_.begin(), names_.end(), name) != names_.end()) {
    repairSoon(name);
    scheduleRepairs();
  }
  return incarnationFor(name);
}

std::string Registrations::welcome(const std::string& name) {
  missing.erase(name);
  recovered(name, name + " registered again.");
  if (current.empty()) return incarnation_;
  // From now on its digest is compared with the owner's.
  scheduleRepairs();
  if (UANManager::Instance()->getLocalActor(name) != nullptr) {
    if (deliverTo(name, addressOf(name), current)) return incarnation_;
    recovered(name, name + " takes the values from the answer to its registration.");
  }
  std::string answer = incarnation_;
  for (const auto& state : current)
    answer += Events::kSeparator + state.first + Events::kSeparator + state.second;
  return answer;
}

void Registrations::propagate(const std::string& stateName, const std::string& value, OwnUpdate when,
                              const std::function<void()>& applyToOwner) {
  const PlatformCounters::Propagation timed;
  if (!keeps(stateName)) return;
  const std::size_t count = names_.size();
  // What representatives that register later receive is what the owner
  // holds: a role without representatives applies nothing.
  const bool ownerApplies = when == OwnUpdate::OnceAfterTheLocks || count > 0;
  if (ownerApplies) remember(stateName, value);
  // One token for each representative: none can close another's lock.
  std::vector<std::string> tokens(count);
  std::vector<Address> where(count);
  for (std::size_t i = 0; i < count; ++i) {
    tokens[i] = nextToken();
    where[i] = addressOf(names_[i]);
  }

  Output::progress("Locking " + kind + "...");
  const std::vector<Reach> locks = callPhase([&](std::size_t i) -> Call {
    // One that gets no answer through is owed the value and left to the
    // repairs: it holds up no propagation but the one it first failed in.
    if (silent(names_[i])) return {};
    return [this, name = names_[i], address = where[i], token = tokens[i]] {
      return lock(name, address, token);
    };
  });
  Output::progress("Sending updates...");
  if (when == OwnUpdate::OnceAfterTheLocks) applyToOwner();
  const std::vector<Reach> updates = callPhase([&](std::size_t i) -> Call {
    if (when == OwnUpdate::BeforeEachUpdate) applyToOwner();
    // One that did not take the lock gets no update it would have to refuse.
    if (!locks[i].taken) return {};
    return [this, name = names_[i], address = where[i], event = Events::update(stateName, value, tokens[i])] {
      return reach(name, address, event);
    };
  });
  if (ownerApplies) keepCurrent();
  Output::progress("Unlocking " + kind + "...");
  callPhase([&](std::size_t i) -> Call {
    if (updates[i].taken) {
      // It has the value: an unlock that fails is closed one way, and leaves
      // nothing to deliver again.
      return [this, name = names_[i], address = where[i], token = tokens[i]] {
        Reach unlocked;
        unlocked.taken = unlock(name, address, token);
        return unlocked;
      };
    }
    // Nothing to close where the lock never got there.
    if (locks[i].mayHaveArrived) giveUp(where[i], tokens[i]);
    return {};
  });
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = names_[i];
    if (!updates[i].taken) {
      missed(name, stateName);
      continue;
    }
    const auto entry = missing.find(name);
    if (entry != missing.end()) {
      entry->second.erase(stateName);
      if (entry->second.empty()) missing.erase(entry);
    }
    if (missing.count(name) == 0) recovered(name, "they work again.");
  }
  dropFailed();
  scheduleRepairs();
}

void Registrations::restore(const ApplyValue& applyToOwner) {
  std::optional<StateFile> file = StateDirectory::fileOf(owner.uan());
  if (!file) return;
  kept = std::make_unique<StateFile>(std::move(*file));
  const Values values = StateDirectory::takeKept(owner.uan());
  if (values.empty()) return;
  std::string listed;
  for (const auto& state : values) {
    remember(state.first, state.second);
    applyToOwner(state.first, state.second);
    listed +=
        (listed.empty() ? "" : ", ") + Output::excerpt(state.first) + "=" + Output::excerpt(state.second);
  }
  Output::line(owner.uan() + " starts from the state it kept in " + kept->path() + ": " + listed);
}

void Registrations::keepCurrent() {
  if (!kept) return;
  const std::string problem = kept->write(current);
  if (problem.empty()) return;
  Output::error(owner.uan() + " cannot keep its state in " + kept->path() + ": " + problem +
                "; the file keeps the state before, from which a restart would start.");
}

void Registrations::setDropBound(std::chrono::milliseconds bound) { configuredDropBound = bound; }

void Registrations::setCallTimeout(std::chrono::milliseconds timeout) { configuredCallTimeout = timeout; }

bool Registrations::drops(bool answered, bool gone, LastingFailure::Clock::duration lasted,
                          std::chrono::milliseconds retryPeriod, std::chrono::milliseconds bound) {
  if (answered) return false;
  return (gone && lasted >= retryPeriod) || lasted > bound;
}

std::vector<Registrations::Reach> Registrations::callPhase(const std::function<Call(std::size_t)>& callFor) {
  enum class Progress { NotCalled, Issued, Started, Returned };
  // Shared with the calls, which may return after the phase went on.
  struct Phase {
    std::mutex pMutex;
    std::condition_variable returned;
    std::vector<Progress> progress;
    std::vector<Reach> reaches;
    std::size_t out = 0;
    bool over = false;
  };
  const std::size_t count = names_.size();
  const auto phase = std::make_shared<Phase>();
  phase->progress.assign(count, Progress::NotCalled);
  phase->reaches.assign(count, Reach{});
  const std::chrono::milliseconds timeout = callTimeout();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (std::size_t i = 0; i < count; ++i) {
    Call call = callFor(i);
    if (!call) continue;
    if (UANManager::Instance()->getLocalActor(names_[i]) == nullptr) {
      {
        const std::lock_guard<std::mutex> guard(phase->pMutex);
        phase->progress[i] = Progress::Issued;
        ++phase->out;
      }
      fanout->issue([phase, i, call = std::move(call)] {
        {
          const std::lock_guard<std::mutex> guard(phase->pMutex);
          if (phase->over) return;
          phase->progress[i] = Progress::Started;
        }
        const Reach reached = call();
        {
          const std::lock_guard<std::mutex> guard(phase->pMutex);
          if (phase->over) return;
          phase->reaches[i] = reached;
          phase->progress[i] = Progress::Returned;
          --phase->out;
        }
        phase->returned.notify_all();
      });
      continue;
    }
    // A local call runs in this thread, nested, as the ORB would run it:
    // after the calls issued before it are out.
    fanout->awaitStarted();
    const Reach reached = call();
    const std::lock_guard<std::mutex> guard(phase->pMutex);
    phase->reaches[i] = reached;
    phase->progress[i] = Progress::Returned;
  }
  std::vector<std::size_t> late;
  std::vector<Reach> reaches;
  {
    std::unique_lock<std::mutex> guard(phase->pMutex);
    const auto allIn = [&] { return phase->out == 0; };
    if (timeout.count() > 0) {
      phase->returned.wait_until(guard, deadline, allIn);
    } else {
      phase->returned.wait(guard, allIn);
    }
    // The phase goes on without the calls still out: each counts as one
    // that got no answer, and where it was under way its event may arrive.
    phase->over = true;
    for (std::size_t i = 0; i < count; ++i) {
      const Progress progress = phase->progress[i];
      if (progress != Progress::Issued && progress != Progress::Started) continue;
      phase->reaches[i].taken = false;
      phase->reaches[i].mayHaveArrived = progress == Progress::Started;
      late.push_back(i);
    }
    reaches = phase->reaches;
  }
  for (const std::size_t i : late)
    failed(names_[i], "it did not answer within " + std::to_string(timeout.count()) + " ms", false, false);
  return reaches;
}

std::string Registrations::nextToken() {
  return incarnation_ + "." + std::to_string(++sequence) + "." + unforeseeable();
}

bool Registrations::keeps(const std::string& stateName) const {
  const bool known = std::any_of(current.begin(), current.end(),
                                 [&](const auto& state) { return state.first == stateName; });
  if (known) return true;
  if (stateName.size() <= kLongestStateName && current.size() < kMostStates) return true;
  Output::error(owner.uan() + " refuses to propagate the state \"" + Output::excerpt(stateName) + "\": " +
                (stateName.size() > kLongestStateName
                     ? "a state name has at most " + std::to_string(kLongestStateName) + " bytes."
                     : "it keeps at most " + std::to_string(kMostStates) + " states."));
  return false;
}

void Registrations::remember(const std::string& stateName, const std::string& value) {
  ++changes[stateName];
  ++valuesSet;
  for (auto& state : current) {
    if (state.first == stateName) {
      state.second = value;
      return;
    }
  }
  current.emplace_back(stateName, value);
}

bool Registrations::deliverTo(const std::string& name, const Address& address, const Values& values) {
  const std::string token = nextToken();
  const Reach locked = lock(name, address, token);
  bool taken = locked.taken;
  for (std::size_t i = 0; taken && i < values.size(); ++i)
    taken = reach(name, address, Events::update(values[i].first, values[i].second, token)).taken;
  if (taken) return unlock(name, address, token);
  if (locked.mayHaveArrived) giveUp(address, token);
  return false;
}

Registrations::Reach Registrations::lock(const std::string& name, const Address& address,
                                         const std::string& token) {
  if (!HeldLocks::Instance()->hold(owner, address.name, token, address.reference)) return Reach{};
  const Reach locked = reach(name, address, Events::lock(token));
  // A lock that cannot have arrived holds nothing to let go at the end.
  if (!locked.mayHaveArrived) HeldLocks::Instance()->release(token);
  return locked;
}

bool Registrations::unlock(const std::string& name, const Address& address, const std::string& token) {
  if (callAt(owner.uan(), name, address.name, address.reference, Events::unlock(token),
             reportsFor(failing(name)))
          .answer) {
    HeldLocks::Instance()->release(token);
    return true;
  }
  giveUp(address, token);
  return false;
}

bool Registrations::failing(const std::string& name) const {
  const std::lock_guard<std::mutex> guard(pFailuresMutex);
  return failures.count(name) > 0;
}

bool Registrations::silent(const std::string& name) const {
  const std::lock_guard<std::mutex> guard(pFailuresMutex);
  const auto failure = failures.find(name);
  return failure != failures.end() && !failure->second.answered;
}

Registrations::Reach Registrations::reach(const std::string& name, const Address& address,
                                          const std::string& event) {
  const MessageManager::Attempt attempt =
      callAt(owner.uan(), name, address.name, address.reference, event, reportsFor(failing(name)));
  const bool answered = attempt.answer.has_value();
  Reach result;
  result.taken = answered && *attempt.answer != Events::kRefused;
  result.mayHaveArrived = answered || attempt.mayHaveArrived;
  if (result.taken) return result;
  if (answered) {
    failed(name, "it refused \"" + Events::read(event).keyword() + "\"", true, false);
  } else {
    failed(name, attempt.failure, false, attempt.gone);
  }
  return result;
}

void Registrations::failed(const std::string& name, const std::string& reason, bool answered, bool gone) {
  // A call a phase went on without may fail after its representative was
  // dropped: there is nothing to count then. Two calls to name may fail at
  // once (that one and a repair's), so the entry is changed under the lock.
  const std::lock_guard<std::mutex> guard(pFailuresMutex);
  {
    const std::lock_guard<std::mutex> namesGuard(pNamesMutex);
    if (registered.count(name) == 0) return;
  }
  auto entry = failures.find(name);
  if (entry == failures.end())
    entry = failures.emplace(name, Failure{LastingFailure(name + " from " + owner.uan())}).first;
  entry->second.report.failed(reason);
  entry->second.answered = answered;
  entry->second.gone = gone;
}

void Registrations::recovered(const std::string& name, const std::string& outcome) {
  std::map<std::string, Failure>::node_type ended;
  {
    const std::lock_guard<std::mutex> guard(pFailuresMutex);
    ended = failures.extract(name);
  }
  if (ended) ended.mapped().report.ended(outcome);
}

void Registrations::giveUp(const Address& address, const std::string& token) {
  // One way, and from a thread of its own: a representative that did not
  // answer in time must not hold up this owner any longer, and the first
  // call on a new reference waits for the ORB's check that the object
  // exists, which a hung peer does not answer either. Its failure is
  // reported already.
  const std::string sender = owner.uan();
  std::thread([sender, address, token] {
    if (address.reference.empty()) {
      MessageManager::Instance()->sendQuietly(sender, address.name, Events::unlock(token));
    } else {
      MessageManager::Instance()->sendQuietlyAt(sender, address.reference, address.name,
                                                Events::unlock(token));
    }
    HeldLocks::Instance()->release(token);
  }).detach();
}

void Registrations::missed(const std::string& name, const std::string& stateName) {
  missing[name].insert(stateName);
}

void Registrations::dropFailed() {
  const std::chrono::milliseconds period = retryPeriod();
  const std::chrono::milliseconds bound = dropBound();
  // No call of a propagation is out, so the report is written under the
  // leaf lock.
  const std::lock_guard<std::mutex> guard(pFailuresMutex);
  for (auto entry = failures.begin(); entry != failures.end();) {
    const Failure& failure = entry->second;
    // One that the repairs are asking is judged once its answer is in.
    if (asking.count(entry->first) > 0 ||
        !drops(failure.answered, failure.gone, failure.report.lasted(), period, bound)) {
      ++entry;
      continue;
    }
    const std::string& name = entry->first;
    entry->second.report.ended(owner.uan() + " drops " + name + " until it registers again.",
                               LastingFailure::Ending::GaveUp);
    forget(name);
    entry = failures.erase(entry);
  }
}

void Registrations::forget(const std::string& name) {
  names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
  fullSaid = false;
  {
    const std::lock_guard<std::mutex> guard(pNamesMutex);
    registered.erase(name);
  }
  missing.erase(name);
  lastAsked.erase(name);
  const auto address = addresses.find(name);
  if (address != addresses.end()) {
    DirectReferences::Instance()->forget(address->second.reference);
    addresses.erase(address);
  }
  // One of another platform is kept as "<name>@<platform>".
  const std::size_t at = name.rfind('@');
  if (droppedPlatform && at != std::string::npos) droppedPlatform(name.substr(at + 1));
}

void Registrations::scheduleRepairs() {
  if ((missing.empty() && !comparesDigests()) || repairing) return;
  repairing = true;
  // Owners live as long as the process, so the thread may keep this.
  std::thread([this] { repairLoop(); }).detach();
}

void Registrations::repairLoop() {
  const std::chrono::milliseconds period = retryPeriod();
  for (;;) {
    std::this_thread::sleep_for(period);
    // Every representative still owed something is asked, every period,
    // whether it answers: a question that changes nothing, asked without the
    // update mutex, so one that does not answer holds up no propagation.
    // The questions go out together from the repairs' own threads, and each
    // one that answers is repaired at once: a silent representative delays
    // no other's repair. One still being asked, or asked within the period
    // (its notice that it missed a propagation), is not asked again yet.
    const Output::LockGuard<std::mutex> guard(updateMutex);
    dropFailed();
    if (missing.empty() && asking.empty() && !comparesDigests()) {
      repairing = false;
      return;
    }
    for (const auto& entry : missing) repairSoon(entry.first);
    for (const std::string& name : names_) compareSoon(name);
  }
}

bool Registrations::comparesDigests() const { return !names_.empty() && !current.empty(); }

void Registrations::compareSoon(const std::string& name) {
  if (missing.count(name) > 0 || asking.count(name) > 0 || comparing.count(name) > 0 || silent(name)) return;
  comparing.insert(name);
  std::vector<std::string> stateNames;
  for (const auto& state : current) stateNames.push_back(state.first);
  repairFanout->issue([this, name, address = addressOf(name), stateNames = std::move(stateNames),
                       version = valuesSet] { compare(name, address, stateNames, version); });
}

void Registrations::compare(const std::string& name, const Address& address,
                            const std::vector<std::string>& stateNames, unsigned long long version) {
  const MessageManager::Attempt answer =
      callAt(owner.uan(), name, address.name, address.reference, Events::digest(stateNames),
             MessageManager::Reports::Returned);
  const Output::LockGuard<std::mutex> guard(updateMutex);
  comparing.erase(name);
  if (!answer.answer || !StateDigest::isDigest(*answer.answer)) return;
  // A value set meanwhile may or may not have reached it yet: the next
  // period compares again. One dropped or owed state meanwhile is not
  // compared.
  if (version != valuesSet || missing.count(name) > 0 ||
      std::find(names_.begin(), names_.end(), name) == names_.end())
    return;
  if (*answer.answer == digestOf(stateNames)) return;
  Output::warning(name + " holds a state that " + owner.uan() + " did not propagate: it is sent " +
                  owner.uan() + "'s current values again.");
  for (const auto& state : current) missing[name].insert(state.first);
  repairSoon(name);
  scheduleRepairs();
}

std::string Registrations::digestOf(const std::vector<std::string>& stateNames) const {
  return StateDigest::of(stateNames, [&](const std::string& stateName) -> std::optional<std::string> {
    const auto state = std::find_if(current.begin(), current.end(),
                                    [&](const auto& kept) { return kept.first == stateName; });
    if (state == current.end()) return std::nullopt;
    return state->second;
  });
}

void Registrations::repairSoon(const std::string& name) {
  const Clock::time_point at = now();
  const auto last = lastAsked.find(name);
  if (asking.count(name) > 0 || (last != lastAsked.end() && at - last->second < retryPeriod())) return;
  asking.insert(name);
  lastAsked[name] = at;
  repairFanout->issue([this, name, address = addressOf(name)] { repair(name, address); });
}

void Registrations::repair(const std::string& name, const Address& address) {
  const MessageManager::Attempt probe = callAt(owner.uan(), name, address.name, address.reference,
                                               Events::role(), MessageManager::Reports::Returned);
  // What it is owed, and how often each of those states was set by now.
  Values values;
  std::vector<unsigned long long> setTimes;
  {
    const Output::LockGuard<std::mutex> guard(updateMutex);
    // A propagation, a registration or a drop may have settled it meanwhile.
    const auto entry = missing.find(name);
    if (entry == missing.end() || !probe.answer) {
      asking.erase(name);
      if (entry != missing.end()) failed(name, probe.failure, false, probe.gone);
      dropFailed();
      return;
    }
    for (const auto& state : current) {
      if (entry->second.count(state.first) == 0) continue;
      values.push_back(state);
      setTimes.push_back(changes[state.first]);
    }
  }
  // No update mutex across the calls: a hostage representative holds up
  // no propagation, no registration and no status.
  const bool delivered = deliverTo(name, address, values);
  const Output::LockGuard<std::mutex> guard(updateMutex);
  asking.erase(name);
  if (!delivered || std::find(names_.begin(), names_.end(), name) == names_.end()) {
    dropFailed();
    return;
  }
  // A value set again while this repair ran may have reached name before
  // this older one: it is owed again, so the newer one wins.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (changes[values[i].first] != setTimes[i]) missing[name].insert(values[i].first);
  }
  const auto entry = missing.find(name);
  if (entry != missing.end()) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (changes[values[i].first] == setTimes[i]) entry->second.erase(values[i].first);
    if (entry->second.empty()) {
      missing.erase(entry);
      PlatformCounters::repaired();
      Output::line(name + " received the state it had missed.");
      recovered(name, "they work again.");
    }
  }
  dropFailed();
  scheduleRepairs();
}

std::chrono::milliseconds Registrations::retryPeriod() const {
  return std::chrono::milliseconds(PlatformSettings::configuration().getCoordinationRetryMs());
}

std::chrono::milliseconds Registrations::callTimeout() const {
  if (configuredCallTimeout) return *configuredCallTimeout;
  return std::chrono::milliseconds(PlatformSettings::configuration().getCallTimeoutMs());
}

std::chrono::milliseconds Registrations::dropBound() const {
  if (configuredDropBound) return *configuredDropBound;
  return std::chrono::milliseconds(PlatformSettings::configuration().getRepresentativeDropMs());
}

bool Registrations::lockWithin(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!guard.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tavrin
