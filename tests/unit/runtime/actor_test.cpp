/*
 * Follows an actor through naming, changes of behavior and the base class hooks. Recording actors
 * registered under role names write the messages they receive to a shared log, which lets the
 * tests check who was told to join or leave and in what order. The hook tests use an actor that
 * overrides nothing, and compare its printed output and its answers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Actor.h"
#include "RecordingActor.h"
#include "UANManager.h"

using namespace tavrin;

namespace {

using unit::adopt;
using unit::Event;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;

// Behaviors of three roles of the recruiter's table that no sample uses.
const criteria kPingLike{{"start3", "make", "default"}, {}};
const criteria kPongLike{{"A"}, {}};
const criteria kDummy{{"doStuff", "doSomeOtherStuff"}, {{"test1", "stuff"}, {"test2", "more stuff"}}};

// An actor with the base hooks and a behavior of the test's choosing.
class DeclaringActor : public Actor {
public:
  // The behavior is set during construction, so it is already in place when the actor is named and
  // its role is looked up.
  explicit DeclaringActor(criteria declared) { behavior = std::move(declared); }
};

// Stand-ins for the roles "pingLike" and "pongLike", sharing one log, so the
// order of membership events across roles can be seen.
class RoleMembership : public testing::Test {
protected:
  // The fixture is built anew for each test, so both recorders are given that test's own empty
  // log.
  void SetUp() override {
    recorderAt("pingLike", log);
    recorderAt("pongLike", log);
  }

  // Naming happens in here, so a member with a fitting role has already caused a join event when
  // this returns. Tests about later changes clear the log first.
  RecordingActor& member(criteria declared) {
    return adopt(std::make_unique<RecordingActor>(log, std::move(declared)), unique("Member"), false);
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(RoleMembership, NamingJoinsTheFittingRole) {
  RecordingActor& actor = member(kPingLike);
  // An event pairs the recorder that got the message with its text, here the verb, a bar and the
  // member's uan.
  EXPECT_EQ((std::vector<Event>{{"pingLike", "join|" + actor.uan()}}), log->events());
  EXPECT_EQ("pingLike", actor.getRole());
}

TEST_F(RoleMembership, ChangingRoleLeavesTheOldBeforeJoiningTheNew) {
  RecordingActor& actor = member(kPingLike);
  log->clear();

  actor.declareAndBecome(kPongLike);

  // One log serves both roles, so this comparison fixes the order across them: the leave reaches
  // pingLike before the join reaches pongLike.
  EXPECT_EQ((std::vector<Event>{{"pingLike", "leave|" + actor.uan()}, {"pongLike", "join|" + actor.uan()}}),
            log->events());
  EXPECT_EQ("pongLike", actor.getRole());
}

TEST_F(RoleMembership, BecomeWithoutChangeOfRoleSendsNothing) {
  RecordingActor& actor = member(kPingLike);
  log->clear();

  // Declares the same behavior again, which leads to the same role; neither a leave nor a second
  // join may follow.
  actor.declareAndBecome(kPingLike);

  EXPECT_TRUE(log->events().empty());
  EXPECT_EQ("pingLike", actor.getRole());
}

TEST_F(RoleMembership, IntoNoRoleSendsOnlyTheLeave) {
  RecordingActor& actor = member(kPongLike);
  log->clear();

  actor.declareAndBecome(unit::noRole());

  EXPECT_EQ((std::vector<Event>{{"pongLike", "leave|" + actor.uan()}}), log->events());
  EXPECT_EQ("", actor.getRole());
}

// No test registers an actor named "dummyRole", so the join finds nobody.
TEST_F(RoleMembership, UnreachableRoleIsTakenAllTheSame) {
  RecordingActor& actor = member(kPingLike);
  log->clear();

  actor.declareAndBecome(kDummy);

  // The leave is still sent and the new role is still stored, so an actor's role does not depend
  // on the join having been delivered.
  EXPECT_EQ((std::vector<Event>{{"pingLike", "leave|" + actor.uan()}}), log->events());
  EXPECT_EQ("dummyRole", actor.getRole());
}

TEST_F(RoleMembership, NoFittingRoleSendsNothing) {
  RecordingActor& actor = member(unit::noRole());
  EXPECT_TRUE(log->events().empty());
  EXPECT_EQ("", actor.getRole());
}

TEST(ActorHooks, SetNameWritesItsLinesAndStoresTheName) {
  auto actor = std::make_unique<DeclaringActor>(unit::noRole());
  // The name is generated by hand and setName is called later, so that its output can be captured
  // by itself. Handing the actor to keep moves the ownership, not the object, so the pointer given
  // here still refers to it.
  const ActorName name = UANManager::Instance()->generateName(unique("Named"), actor.get(), false);
  DeclaringActor& named = unit::keep(std::move(actor));

  StdoutCapture output;
  named.setName(name);

  // The adjacent literals are joined as they stand: no newline separates "in set name" from
  // "manageRoleMembership()", and none follows the last line.
  EXPECT_EQ(
      "\n in set name"
      "manageRoleMembership() -> " +
          name.uan +
          "\n"
          "\n exit set name",
      output.text());
  const ActorName stored = named.getName();
  EXPECT_EQ(name.uan, stored.uan);
  EXPECT_EQ(name.type, stored.type);
  EXPECT_EQ(name.id, stored.id);
}

TEST(ActorHooks, BaseHandleReportsTheUnexpectedMessage) {
  DeclaringActor actor(unit::noRole());
  StdoutCapture output;
  actor.handle("x", "hi");
  EXPECT_EQ("This should never be seen! x hi\n", output.text());
}

TEST(ActorHooks, BaseHandleSynchAnswersTheRoleWhateverTheMessage) {
  auto log = std::make_shared<EventLog>();
  // Gives the join sent during naming a receiver, although its log is not examined here.
  recorderAt("pingLike", log);
  DeclaringActor& actor = adopt(std::make_unique<DeclaringActor>(kPingLike), unique("Asked"), false);

  for (const std::string message : {"role", "", "hello", "join|x"})
    EXPECT_EQ("pingLike", actor.handle_synch("x", message)) << message;

  // Never named, and without a fitting role: even the message "role" gets an empty answer.
  DeclaringActor idle(unit::noRole());
  EXPECT_EQ("", idle.handle_synch("", "role"));
}

}  // namespace
