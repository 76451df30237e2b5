#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <condition_variable>

#include "ActorCache.h"
#include "ActorName.h"
#include "Coordinator.h"
#include "Events.h"
#include "Messenger_i.h"
#include "RecordingActor.h"
#include "Registrations.h"
#include "Servants.h"

using namespace tavrin;

// The owner's side of the lock-update-unlock protocol under faults: a
// representative that does not take part is skipped and closed one way, and
// what it missed reaches it once it answers again; one that registers late
// receives the current state.

namespace {

using namespace std::chrono_literals;
using unit::adopt;
using unit::EventLog;
using unit::Received;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;

// The first repair comes one retry period (1 s by default) after the fault.
constexpr auto kRepaired = 10s;

class OwnerUnderFaults : public testing::Test {
protected:
  void registerAll(std::initializer_list<RecordingActor*> representatives) {
    StdoutCapture quiet;
    for (RecordingActor* representative : representatives)
      coordinator.handle_synch("", Events::registerName(representative->uan()));
  }

  // The synchronous messages to representative, without their tokens.
  Strings synchronousTo(const RecordingActor& representative) const {
    Strings messages;
    for (const Received& entry : log->entries())
      if (entry.receiver == representative.uan() && entry.synchronous)
        messages.push_back(unit::withoutToken(entry.message));
    return messages;
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  RecordingActor& cr1 = recorderAt(unique("uan:UnitCR:faults:1"), log);
  RecordingActor& cr2 = recorderAt(unique("uan:UnitCR:faults:2"), log);
  RecordingActor& cr3 = recorderAt(unique("uan:UnitCR:faults:3"), log);
};

TEST_F(OwnerUnderFaults, ARefusingRepresentativeIsSkippedClosedAndLaterBroughtUpToDate) {
  registerAll({&cr1, &cr2, &cr3});
  cr2.answerWith(Events::kRefused);
  {
    StdoutCapture output;
    coordinator.handle_synch("", "update|resource|conflict");
    EXPECT_EQ(
        (Strings{"Updating coordinator state", "Locking CR's...", "Sending updates...", "Unlocking CR's..."}),
        output.linesStartingWith({"Updating", "Locking", "Sending", "Unlocking"}));
  }

  const Strings full{"lock", "update|resource|conflict", "unlock"};
  EXPECT_EQ(full, synchronousTo(cr1));
  EXPECT_EQ(full, synchronousTo(cr3)) << "the others' propagation did not complete";
  EXPECT_EQ(Strings{"lock"}, synchronousTo(cr2)) << "a refused lock was followed by more calls";

  // Every event of the propagation to one representative carries that
  // representative's token, and the skipped one was closed with a one-way
  // unlock of its token.
  std::map<std::string, std::set<std::string>> tokensTo;
  for (const Received& entry : log->entries()) tokensTo[entry.receiver].insert(unit::tokenOf(entry.message));
  std::set<std::string> tokens;
  for (RecordingActor* representative : {&cr1, &cr2, &cr3}) {
    ASSERT_EQ(1u, tokensTo[representative->uan()].size()) << representative->uan();
    tokens.insert(*tokensTo[representative->uan()].begin());
  }
  EXPECT_EQ(3u, tokens.size()) << "two representatives share a token";
  const std::string token = *tokensTo[cr2.uan()].begin();
  EXPECT_TRUE(Events::isToken(token)) << token;
  const Received closing{cr2.uan(), coordinator.uan(), Events::unlock(token), false};
  EXPECT_TRUE(log->waitFor(closing, 5s));

  // Once it takes part again, it receives the value it missed, under a lock
  // of a propagation of its own.
  log->clear();
  cr2.answerWith("");
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        return !entries.empty() && unit::withoutToken(entries.back().message) == "unlock";
      },
      kRepaired));
  EXPECT_EQ(full, synchronousTo(cr2));
  const std::string repairToken = unit::tokenOf(log->entries().front().message);
  EXPECT_NE(token, repairToken);
  for (const Received& entry : log->entries()) EXPECT_EQ(repairToken, unit::tokenOf(entry.message));
  EXPECT_TRUE(synchronousTo(cr1).empty()) << "the repair went to a representative that had the value";
}

TEST_F(OwnerUnderFaults, ALateRegistrationReceivesEveryCurrentState) {
  registerAll({&cr1});
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", "update|resource|conflict");
    coordinator.handle_synch("", "update|weather|good");
    coordinator.handle_synch("", "update|resource|free");
  }
  log->clear();

  registerAll({&cr2});

  EXPECT_EQ((Strings{"lock", "update|resource|free", "update|weather|good", "unlock"}), synchronousTo(cr2));
  EXPECT_TRUE(synchronousTo(cr1).empty());
}

TEST_F(OwnerUnderFaults, RegistrationIsAnsweredWithTheIncarnationThatNoticesRestarts) {
  StdoutCapture quiet;
  const std::string answer = coordinator.handle_synch("", Events::registerName(cr1.uan()));
  EXPECT_FALSE(answer.empty());
  EXPECT_EQ(answer, coordinator.handle_synch("", Events::incarnation()));
  EXPECT_EQ(answer, coordinator.handle_synch("", Events::registerName(cr1.uan())));
  Coordinator& successor = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  EXPECT_NE(answer, successor.handle_synch("", Events::incarnation()));
  EXPECT_EQ("", coordinator.handle_synch("", "register|")) << "a refused registration";
}

// Anyone may ask an owner for its incarnation, so a token that were its
// incarnation and a counter could be named by a peer before its lock was
// sent: each ends in a part that follows from no earlier one.
TEST_F(OwnerUnderFaults, TokensNameTheIncarnationAndEndInAPartNoPeerCanForesee) {
  registerAll({&cr1});
  {
    StdoutCapture quiet;
    for (int i = 0; i < 3; ++i) coordinator.handle_synch("", "update|resource|conflict");
  }
  const std::string incarnation = coordinator.handle_synch("", Events::incarnation());
  std::set<std::string> endings;
  for (const std::string& message : log->messagesTo(cr1.uan())) {
    if (unit::withoutToken(message) != "lock") continue;
    const std::string token = unit::tokenOf(message);
    EXPECT_TRUE(Events::isToken(token)) << token;
    ASSERT_EQ(0u, token.rfind(incarnation + ".", 0)) << token;
    const std::string ending = token.substr(token.rfind('.') + 1);
    EXPECT_EQ(16u, ending.size()) << token;
    endings.insert(ending);
  }
  EXPECT_EQ(3u, endings.size());
}

TEST_F(OwnerUnderFaults, AnIncarnationQueryTellsARepresentativeThatItIsNotRegistered) {
  StdoutCapture quiet;
  const std::string token = coordinator.handle_synch("", Events::incarnation());
  coordinator.handle_synch("", Events::registerName(cr1.uan()));
  EXPECT_EQ(token, coordinator.handle_synch("", Events::incarnation(cr1.uan())));
  EXPECT_EQ(token + "|unregistered", coordinator.handle_synch("", Events::incarnation(cr2.uan())));
}

// A notice that a representative missed a propagation brings it what it is
// owed, soon and only that; one owed nothing is sent nothing.
TEST_F(OwnerUnderFaults, AMissedNoticeBringsWhatIsOwedAndNothingToOneUpToDate) {
  registerAll({&cr1, &cr2});
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", "update|weather|good");
    cr2.answerWith(Events::kRefused);
    coordinator.handle_synch("", "update|resource|conflict");
    cr2.answerWith("");
  }
  log->clear();
  const std::string token = coordinator.handle_synch("", Events::incarnation());

  EXPECT_EQ(token, coordinator.handle_synch("", Events::missed(cr1.uan(), "")));
  EXPECT_EQ(token, coordinator.handle_synch("", Events::missed(cr2.uan(), "")));
  // Well within the retry period after which the repairs would come anyway.
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        return std::any_of(entries.begin(), entries.end(), [&](const Received& entry) {
          return entry.receiver == cr2.uan() && entry.synchronous &&
                 unit::withoutToken(entry.message) == "unlock";
        });
      },
      900ms));
  EXPECT_EQ((Strings{"lock", "update|resource|conflict", "unlock"}), synchronousTo(cr2));
  EXPECT_TRUE(synchronousTo(cr1).empty());
  log->clear();
  // One that is not registered is told so, and sent nothing.
  EXPECT_EQ(token + "|unregistered", coordinator.handle_synch("", Events::missed(cr3.uan(), "")));
  EXPECT_TRUE(log->entries().empty());
}

TEST_F(OwnerUnderFaults, ARepresentativeWithoutStateReceivesNothingOnRegistration) {
  registerAll({&cr1});
  EXPECT_TRUE(log->entries().empty());
}

// When a representative whose calls fail is dropped.
struct DropCase {
  const char* name;
  bool answered;
  bool gone;
  std::chrono::milliseconds lasted;
  bool dropped;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropRule : public testing::TestWithParam<DropCase> {};

TEST_P(DropRule, DropsWhatIsGoneOrSilentForTooLong) {
  const DropCase& c = GetParam();
  EXPECT_EQ(c.dropped, Registrations::drops(c.answered, c.gone, c.lasted, 1000ms, 60000ms));
}

const DropCase kDropCases[] = {
    {"SilentWithinTheBound", false, false, 60000ms, false},
    {"SilentPastTheBound", false, false, 60001ms, true},
    // One that registered a moment ago may not be bound yet.
    {"GoneAtTheFirstAttempt", false, true, 0ms, false},
    {"GoneAtAnAttemptARetryPeriodLater", false, true, 1000ms, true},
    // One that answers, if only to refuse, is alive.
    {"RefusingPastTheBound", true, false, 3600000ms, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DropRule, testing::ValuesIn(kDropCases),
                         [](const testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.name);
                         });

// An owner of its own, whose repairs run for the rest of the process, so it
// is never freed; the bound is short, so the first repair (a retry period,
// 1 s by default, after the propagation) drops what does not answer.
class OwnerDropping : public testing::Test {
protected:
  Strings names() {
    const std::lock_guard<std::mutex> guard(updateMutex);
    return registrations.names();
  }
  void propagate(const std::string& value) {
    StdoutCapture quiet;
    const std::lock_guard<std::mutex> guard(updateMutex);
    registrations.propagate("resource", value, Registrations::OwnUpdate::OnceAfterTheLocks, [] {});
  }
  std::string registerAgain(const std::string& name) {
    const std::lock_guard<std::mutex> guard(updateMutex);
    EXPECT_TRUE(registrations.add(name));
    return registrations.welcome(name);
  }
  // Waits until the repairs have dropped name; false when they did not in time.
  bool droppedInTime(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kRepaired;
    while (std::chrono::steady_clock::now() < deadline) {
      const Strings now = names();
      if (std::find(now.begin(), now.end(), name) == now.end()) return true;
      std::this_thread::sleep_for(10ms);  // polling the owner's list
    }
    return false;
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingActor& owner = recorderAt(unique("UnitOwner"), log);
  RecordingActor& present = recorderAt(unique("uan:UnitRR:drop:1"), log);
  // Not on this platform, and no Naming Service to find it in.
  const std::string absent = unique("uan:UnitRR:gone:1");
  std::mutex& updateMutex = *new std::mutex;
  Registrations& registrations = *new Registrations(owner, updateMutex, "RR's");
};

TEST_F(OwnerDropping, OneThatNeverAnswersIsDroppedAndAddedAgainWhenItRegisters) {
  registrations.setDropBound(1ms);
  registerAgain(present.uan());
  registerAgain(absent);
  propagate("conflict");
  ASSERT_TRUE(droppedInTime(absent));
  EXPECT_EQ(Strings{present.uan()}, names());
  EXPECT_EQ(registrations.incarnation() + "|unregistered", registrations.incarnationFor(absent));

  // It is called no more; registered again, it is back with the state.
  log->clear();
  propagate("free");
  for (const Received& entry : log->entries()) EXPECT_EQ(present.uan(), entry.receiver);
  EXPECT_EQ(registrations.incarnation() + "|resource|free", registerAgain(absent));
  EXPECT_EQ((Strings{present.uan(), absent}), names());
  EXPECT_EQ(registrations.incarnation(), registrations.incarnationFor(absent));
}

TEST_F(OwnerDropping, OneThatRefusesIsNeverDropped) {
  registrations.setDropBound(1ms);
  registerAgain(present.uan());
  present.answerWith(Events::kRefused);
  propagate("conflict");
  // The first repair tries it again, past the bound, and keeps it.
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        int locks = 0;
        for (const Received& entry : entries)
          if (entry.synchronous && unit::withoutToken(entry.message) == "lock") ++locks;
        return locks >= 2;
      },
      kRepaired));
  EXPECT_EQ(Strings{present.uan()}, names());

  // Answering again, it is brought up to date, and the repairs end (their
  // pass holds the update mutex until its last line is out).
  log->clear();
  present.answerWith("");
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        return !entries.empty() && entries.back().synchronous &&
               unit::withoutToken(entries.back().message) == "unlock";
      },
      kRepaired));
  EXPECT_EQ(Strings{present.uan()}, names());
}

// A representative that does not answer the repairs' question whether it
// answers until it is let go (or a bound passes), as one on a stopped
// platform answers only after the call timeout.
class SilentRepresentative : public RecordingActor {
public:
  using RecordingActor::RecordingActor;
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == Events::role()) {
      std::unique_lock<std::mutex> guard(mutex);
      asked.notify_all();
      ++questions;
      letGo.wait_for(guard, 20s, [this] { return !silent; });
    }
    return RecordingActor::handle_synch(std::move(sender), std::move(message));
  }
  void speak() {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      silent = false;
    }
    letGo.notify_all();
  }
  bool wasAsked(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> guard(mutex);
    return asked.wait_for(guard, within, [this] { return questions > 0; });
  }

private:
  std::mutex mutex;
  std::condition_variable asked;
  std::condition_variable letGo;
  bool silent = true;
  int questions = 0;
};

// Two representatives owe a repair; the one asked first does not answer the
// repairs' question for far longer than a retry period: the other is
// repaired within two retry periods all the same.
TEST_F(OwnerDropping, OneSilentRepresentativeDelaysNoOthersRepair) {
  constexpr auto kRetryPeriod = 1000ms;  // the configuration's default
  auto& silent = adopt(std::make_unique<SilentRepresentative>(log), unique("uan:UnitRR:repairA"));
  auto& answering = recorderAt(unique("uan:UnitRR:repairB"), log);
  ASSERT_LT(silent.uan(), answering.uan()) << "the silent one must be asked first";
  registerAgain(silent.uan());
  registerAgain(answering.uan());
  silent.answerWith(Events::kRefused);
  answering.answerWith(Events::kRefused);
  propagate("conflict");
  silent.answerWith("");
  answering.answerWith("");
  log->clear();

  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(silent.wasAsked(2 * kRetryPeriod + 1s));
  const auto repaired = [&](const RecordingActor& representative) {
    return [&](const std::vector<Received>& entries) {
      return std::any_of(entries.begin(), entries.end(), [&](const Received& entry) {
        return entry.receiver == representative.uan() && entry.synchronous &&
               unit::withoutToken(entry.message) == "unlock";
      });
    };
  };
  const bool inTime = log->waitUntil(repaired(answering), 2 * kRetryPeriod + 1s);
  const auto waited = std::chrono::steady_clock::now() - since;
  silent.speak();
  EXPECT_TRUE(inTime) << "repaired only after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                      << " ms, behind the silent one";
  // Once it answers, the silent one is repaired too.
  EXPECT_TRUE(log->waitUntil(repaired(silent), kRepaired));
  Strings calls;
  for (const Received& entry : log->entries())
    if (entry.receiver == answering.uan() && entry.synchronous)
      calls.push_back(unit::withoutToken(entry.message));
  EXPECT_EQ((Strings{"lock", "update|resource|conflict", "unlock"}), calls);
}

// Representatives that hold each "lock" until the locks of all of them have
// arrived: an owner that waited for one answer before sending the next lock
// would never get them all there.
class LockGate {
public:
  explicit LockGate(std::size_t expected) : expected(expected) {}
  // Waits, within a bound, for the others' locks.
  void arrive() {
    std::unique_lock<std::mutex> guard(mutex);
    ++arrived;
    if (!everyone.wait_for(guard, 5s, [this] { return arrived >= expected || timedOut; })) timedOut = true;
    everyone.notify_all();
  }
  bool allArrivedTogether() {
    const std::lock_guard<std::mutex> guard(mutex);
    return !timedOut && arrived == expected;
  }

private:
  const std::size_t expected;
  std::mutex mutex;
  std::condition_variable everyone;
  std::size_t arrived = 0;
  bool timedOut = false;
};

class GatedRepresentative : public RecordingActor {
public:
  GatedRepresentative(std::shared_ptr<EventLog> log, LockGate& gate)
      : RecordingActor(std::move(log)), gate(gate) {}
  std::string handle_synch(std::string sender, std::string message) override {
    const bool locking = Events::read(message).is(Events::kLock);
    {
      const std::lock_guard<std::mutex> guard(threadsMutex);
      threads.insert(std::this_thread::get_id());
    }
    std::string answer = RecordingActor::handle_synch(std::move(sender), message);
    if (locking) gate.arrive();
    return answer;
  }
  // The threads its calls ran on.
  std::set<std::thread::id> callers() {
    const std::lock_guard<std::mutex> guard(threadsMutex);
    return threads;
  }

private:
  LockGate& gate;
  std::mutex threadsMutex;
  std::set<std::thread::id> threads;
};

// Three on other platforms, reached through their references, and the last
// on this one, which is called in the owner's thread as local calls are.
TEST(OwnerOfRemoteRepresentatives, SendsEveryCallOfAPhaseBeforeTheFirstAnswerAndEndsThePhaseFirst) {
  constexpr std::size_t kRepresentatives = 4;
  const auto log = std::make_shared<EventLog>();
  RecordingActor& owner = recorderAt(unique("UnitOwner"), log);
  std::mutex& updateMutex = *new std::mutex;
  Registrations& registrations = *new Registrations(owner, updateMutex, "CR's");
  LockGate& gate = *new LockGate(kRepresentatives);
  Strings names;
  for (std::size_t i = 1; i < kRepresentatives; ++i) {
    names.push_back(unique("uan:UnitCR:far") + ":" + std::to_string(i));
    auto& representative = unit::keep(std::make_unique<GatedRepresentative>(log, gate));
    representative.setName(ActorName{names.back(), "UnitCR", static_cast<int>(i)});
    ActorCache::Instance()->put(names.back(), unit::activate(new Messenger_i(&representative)));
  }
  auto& near = adopt(std::make_unique<GatedRepresentative>(log, gate), unique("uan:UnitCR:near:1"));
  names.push_back(near.uan());
  {
    StdoutCapture quiet;
    const std::lock_guard<std::mutex> guard(updateMutex);
    for (const std::string& name : names) ASSERT_TRUE(registrations.add(name));
    registrations.propagate("resource", "conflict", Registrations::OwnUpdate::OnceAfterTheLocks, [] {});
  }

  EXPECT_TRUE(gate.allArrivedTogether()) << "a lock was answered before the next one was sent";
  EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, near.callers());
  // Whatever order the answers came in, each phase ended before the next.
  const std::vector<unit::Event> events = unit::withoutTokens(log->events());
  ASSERT_EQ(3 * kRepresentatives, events.size());
  const Strings phases{"lock", "update|resource|conflict", "unlock"};
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(phases[i / kRepresentatives], events[i].second) << "event " << i << " to " << events[i].first;
  for (const std::string& name : names) EXPECT_EQ(phases, unit::withoutTokens(log->messagesTo(name))) << name;
}

}  // namespace

// A peer may name any state in an update; the owner keeps the latest value of
// each, so the names it keeps are bounded in size and number.
TEST_F(OwnerUnderFaults, StateNamesTooLongOrTooManyAreRefusedBeforeAnyLock) {
  registerAll({&cr1});
  const std::string tooLong(Registrations::kLongestStateName + 1, 's');
  testing::internal::CaptureStderr();
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", "update|" + tooLong + "|v");
  }
  std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, refused.find("a state name has at most 64 bytes")) << refused;
  EXPECT_LT(refused.size(), 400u);
  EXPECT_TRUE(synchronousTo(cr1).empty());

  {
    StdoutCapture quiet;
    for (std::size_t i = 0; i < Registrations::kMostStates; ++i)
      coordinator.handle_synch("", "update|state" + std::to_string(i) + "|v");
  }
  const std::size_t calls = synchronousTo(cr1).size();
  testing::internal::CaptureStderr();
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", "update|onemore|v");
    // A state it keeps already still propagates.
    coordinator.handle_synch("", "update|state0|w");
  }
  refused = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, refused.find("it keeps at most 64 states")) << refused;
  EXPECT_EQ(calls + 3, synchronousTo(cr1).size());
}
