// The example of docs/writing-actors.md (TallyActor, TallyRole, TallyRRFDM),
// built from its rows of the type table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ActorTypes.h"
#include "MessageManager.h"
#include "RRBase.h"
#include "RecordingActor.h"
#include "RoleRecruiter.h"
#include "TallyActor.h"
#include "TallyRole.h"

using namespace tavrin;
using namespace tavrin::samples;

namespace {

using unit::adopt;
using unit::Event;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;
using EventList = std::vector<Event>;

// The recorder is placed under this name and the logged events are compared with it as their
// receiver, so both uses must stay the same text.
const char* const kCR = "uan:CRFDM:localhost:1";
const char* const kAskLine =
    "Role representative is sending an \"ask\" event to the coordinator representative...";

// An actor of the row's type, named under the row's name form as the factory
// names it (no servant: the unit tests reach actors only locally).
template <class T = Actor>
T& deployed(const std::string& typeName) {
  // The row supplies the factory and both names, so a test actor gets its name from the same table
  // entry that makes it.
  const ActorTypes::Type& type = unit::typeRow(typeName);
  std::unique_ptr<Actor> made(type.make());
  // The cast is tried on the borrowed pointer: on a mismatch the unique_ptr still owns the actor
  // and frees it as the exception leaves. Only after this check is release() called and the
  // static_cast valid.
  if (!dynamic_cast<T*>(made.get())) throw std::runtime_error(typeName + " is not of the expected class");
  return adopt(std::unique_ptr<T>(static_cast<T*>(made.release())), type.name, type.simpleName);
}

std::string counted(const std::string& tally, const std::string& sender, int total) {
  return tally + " counted an add from " + sender + ", total " + std::to_string(total);
}

// The start-up of config/example/tally.properties, less the coordinator: a
// recorder stands in for the coordinator representative.
class TallyExample : public testing::Test {
protected:
  // Members are initialised in the order declared, and that order is the start-up order. The log
  // must exist before the recorder that writes to it, and the role and its representative are in
  // place before the actor that joins.
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingActor& cr = recorderAt(kCR, log);
  TallyRole& role = deployed<TallyRole>("TallyRole");
  RRBase& representative = deployed<RRBase>("TallyRRFDM");
  TallyActor& tally = deployed<TallyActor>("TallyActor");
};

TEST_F(TallyExample, RepresentativeRegistersAndTheActorJoinsWhileNamed) {
  EXPECT_EQ("TallyRole", representative.getOwnerRole());
  EXPECT_EQ(Strings{"TallyRRFDM"}, role.getRepresentatives());
  EXPECT_EQ(Strings{tally.uan()}, role.getMembers());
  EXPECT_EQ("TallyRole", tally.getRole());
  // Registering and joining send nothing to the coordinator representative, so later tests start
  // from an empty log.
  EXPECT_TRUE(log->events().empty());
}

TEST_F(TallyExample, AsynchronousAddCountsAndPrintsTheNewTotal) {
  EXPECT_EQ("0", tally.handle_synch("x", "total"));
  StdoutCapture output;
  tally.handle("OrvelPlatform", "add");
  tally.handle("uan:Visitor:elsewhere:1", "add");
  // The extra parentheses keep the preprocessor from taking the comma inside the braces as one
  // between macro arguments.
  EXPECT_EQ(
      (Strings{counted(tally.uan(), "OrvelPlatform", 1), counted(tally.uan(), "uan:Visitor:elsewhere:1", 2)}),
      output.lines());
  EXPECT_EQ("2", tally.handle_synch("x", "total"));
}

TEST_F(TallyExample, OnlyAnAsynchronousAddCounts) {
  // Near misses of "add" (case, trailing space, an added field) show that the whole text must
  // match; "total" is understood only as a synchronous message.
  for (const char* message : {"total", "Add", "add ", "", "add|1", "role"}) {
    StdoutCapture output;
    tally.handle("x", message);
    // For the empty message the expected line ends in the space after the sender: "This should
    // never be seen! x ".
    EXPECT_EQ(Strings{std::string("This should never be seen! x ") + message}, output.lines());
  }
  EXPECT_EQ("TallyRole", tally.handle_synch("x", "add"));
  EXPECT_EQ("0", tally.handle_synch("x", "total"));
}

TEST_F(TallyExample, EveryOtherSynchronousMessageIsAnsweredWithTheRole) {
  for (const char* message : {"role", "", "add", "Total", "total ", "members"})
    EXPECT_EQ("TallyRole", tally.handle_synch("", message)) << message;
  // This actor is never adopted under a name, so it has joined no role and answers with an empty
  // one.
  TallyActor unnamed;
  EXPECT_EQ("", unnamed.handle_synch("", "role"));
}

TEST_F(TallyExample, AddsOnSeveralThreadsAreEachCountedOnce) {
  constexpr int kThreads = 8;
  constexpr int kAddsEach = 4000;
  StdoutCapture output;
  // Each thread counts this down from 8 and spins until it reaches 0. The threads hold it by
  // reference, so it must outlive the joins below.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, &waiting] {
      // All start together, so that the adds overlap as much as they can.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      for (int i = 0; i < kAddsEach; ++i) tally.handle("x", "add");
    });
  for (std::thread& thread : threads) thread.join();
  // 8 threads of 4000 adds give 32000; an update lost between two threads would leave the total
  // lower.
  EXPECT_EQ(std::to_string(kThreads * kAddsEach), tally.handle_synch("x", "total"));
  // Each add printed the total it made: every total from 1 up, once.
  std::set<std::string> printed;
  for (const std::string& line : output.lines()) printed.insert(line);
  std::set<std::string> expected;
  for (int total = 1; total <= kThreads * kAddsEach; ++total)
    expected.insert(counted(tally.uan(), "x", total));
  EXPECT_EQ(expected, printed);
  // The set above hides repeated lines, so the raw count is compared as well: 32000 lines holding
  // 32000 different totals means each was printed once.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kAddsEach), output.lines().size());
}

// Through the message manager: an add from another actor of the platform is
// checked by the representative, which asks the coordinator representative;
// one from the console is not checked.
TEST_F(TallyExample, AddFromAnActorIsCheckedAndFromTheConsoleIsNot) {
  RecordingActor& visitor = recorderAt(unique("uan:Visitor:localhost:1"), log);
  {
    StdoutCapture output;
    visitor.send(tally.uan(), "add");
    // The empty field before the last "TallyRole" is the sender's role, as the visitor plays none.
    EXPECT_EQ((EventList{{kCR, "ask|constraintType|TallyRole|add|parameters||TallyRole"}}), log->events());
    // The order matters: the ask is printed before the count, so the check comes before the
    // delivery.
    EXPECT_EQ((Strings{kAskLine, counted(tally.uan(), visitor.uan(), 1)}),
              output.linesStartingWith({kAskLine, tally.uan()}));
  }
  // Without this the ask of the first add would still be in the log and the emptiness checks below
  // would fail.
  log->clear();
  {
    StdoutCapture output;
    MessageManager::Instance()->send("OrvelPlatform", tally.uan(), "add");
    EXPECT_TRUE(log->events().empty());
    EXPECT_EQ((Strings{counted(tally.uan(), "OrvelPlatform", 2)}),
              output.linesStartingWith({kAskLine, tally.uan()}));
  }
  EXPECT_EQ("2", visitor.call(tally.uan(), "total"));
  EXPECT_TRUE(log->events().empty()) << "a call is not checked";
}

TEST_F(TallyExample, RoleAnswersMembersAndLeavesTheOtherEventsToTheBase) {
  EXPECT_EQ(tally.uan(), role.handle_synch("", "members"));
  // The role takes the name as text; no actor of that name is set up here. The new member goes to
  // the end of the comma-separated list.
  EXPECT_EQ("", role.handle_synch("", "join|uan:TallyActor:other:7"));
  EXPECT_EQ(tally.uan() + ",uan:TallyActor:other:7", role.handle_synch("", "members"));
  StdoutCapture quiet;
  EXPECT_EQ("", role.handle_synch("", "leave|" + tally.uan()));
  EXPECT_EQ("uan:TallyActor:other:7", role.handle_synch("", "members"));
  EXPECT_EQ("", role.handle_synch("", "role")) << "a role plays no role";
}

// ------------------------------------------------------------- recruiting

TEST(TallyRecruiting, OnlyTheWholeBehaviorInItsOrderJoinsTheTallyRole) {
  const RoleRecruiter* recruiter = RoleRecruiter::Instance();
  EXPECT_EQ("TallyRole", recruiter->getRole(TallyActor().getBehavior()));
  // A behavior is a list of operations followed by a list of attribute pairs. A partial, reordered
  // or extended one gets no role, yet a wholly empty one gets "PongRole".
  const struct {
    const char* name;
    criteria behavior;
    const char* role;
  } cases[] = {
      {"declared", {{"add", "total"}, {}}, "TallyRole"},
      {"reversed", {{"total", "add"}, {}}, ""},
      {"one less", {{"add"}, {}}, ""},
      {"one more", {{"add", "total", "reset"}, {}}, ""},
      {"with an attribute", {{"add", "total"}, {{"kind", "tally"}}}, ""},
      {"nothing declared", {{}, {}}, "PongRole"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.role, recruiter->getRole(c.behavior)) << c.name;
}

}  // namespace
