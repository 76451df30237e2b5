/*
 * Exercises how an owner of shared state (a role or the coordinator) passes an update on to its
 * registered representatives: lock them all, send each the update, unlock them all.
 * Representatives are replaced by recorders that write to one shared EventLog, so the order across
 * several actors can be compared as a single list. The later tests turn to the real
 * representatives, CRFDM and RRFDM, and to what they send on when asked or told to check. Actors
 * made with adopt or recorderAt stay registered for the life of the process, so tests use unique
 * names, except where the code under test looks for a fixed one. Representatives must be
 * registered before the update whose events are expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CRFDM.h"
#include "Coordinator.h"
#include "Events.h"
#include "RRFDM.h"
#include "RecordingActor.h"
#include "RoleBase.h"
#include "RoleStanding.h"

using namespace tavrin;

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

// A role whose own state changes and checks are recorded in the same log as
// the events of its representatives, so their interleaving can be seen.
class RecordingRole : public RoleBase {
public:
  explicit RecordingRole(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  // Logged as if the role had sent itself a synchronous message, so messagesTo(role.uan()) finds
  // it and events() shows where it falls between the representatives' events. No value is stored
  // here.
  void updateState(std::string stateName, std::string value) override {
    log_->add({uan(), "", "updateState|" + stateName + "|" + value, true});
  }
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override {
    // All six arguments are joined, empty ones too, so a missing field shows as bars with nothing
    // between: "check|D" is logged as check_constraints|D|||||.
    log_->add({uan(), "",
               "check_constraints|" + destinationActor + "|" + operation + "|" + parameters + "|" +
                   senderActor + "|" + senderRole + "|" + destinationRole,
               true});
    // A fixed answer, by which a test can tell that handle_synch returns what the concrete role
    // decided.
    return "verdict";
  }

private:
  std::shared_ptr<EventLog> log_;
};

// One role with two recorders that are named but not yet registered with it; each test chooses who
// registers and when. The references point to actors kept for the process, so they outlive the
// fixture.
class RoleBaseTest : public testing::Test {
protected:
  // Registers through the event a peer would send, so the role's own refusals and progress lines
  // apply, and returns the role's answer.
  std::string registerRepresentative(RecordingActor& representative) {
    return role.handle_synch("", Events::registerName(representative.uan()));
  }

  // Must stay above the actors: members are initialized in the order of declaration, and each
  // actor takes a copy of this pointer.
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingRole& role = adopt(std::make_unique<RecordingRole>(log), unique("UnitRole"));
  RecordingActor& rr1 = recorderAt(unique("UnitRR1"), log);
  RecordingActor& rr2 = recorderAt(unique("UnitRR2"), log);
};

// The role applies the value to its own state once per representative, just before that one's
// update. Two representatives therefore give two updateState records, the first of them only after
// both locks.
TEST_F(RoleBaseTest, LocksEveryRepresentativeBeforeAnyUpdateAndUnlocksAfterAll) {
  registerRepresentative(rr1);
  registerRepresentative(rr2);

  EXPECT_EQ("", role.handle_synch("", "update|weather|good"));

  const std::string own = "updateState|weather|good";
  EXPECT_EQ((EventList{{rr1.uan(), "lock"},
                       {rr2.uan(), "lock"},
                       {role.uan(), own},
                       {rr1.uan(), "update|weather|good"},
                       {role.uan(), own},
                       {rr2.uan(), "update|weather|good"},
                       {rr1.uan(), "unlock"},
                       {rr2.uan(), "unlock"}}),
            unit::withoutTokens(log->events()));
}

// With nobody registered the four progress lines are still written, but updateState is not called,
// unlike the coordinator, which applies an update even when alone.
TEST_F(RoleBaseTest, UpdateWithoutRepresentativesOnlyWritesProgress) {
  StdoutCapture output;
  role.handle_synch("", "update|weather|good");
  EXPECT_EQ((Strings{"Updating role state", "Locking RR's...", "Sending updates...", "Unlocking RR's..."}),
            output.lines());
  EXPECT_TRUE(log->events().empty()) << "the role's own state changed";
}

// A role without representatives applies nothing; one that registers later
// gets what the role holds, so its checks and the role's agree.
TEST_F(RoleBaseTest, ARepresentativeRegisteringLaterGetsOnlyWhatTheRoleApplied) {
  {
    StdoutCapture quiet;
    role.handle_synch("", "update|weather|good");
    registerRepresentative(rr1);
  }
  EXPECT_TRUE(log->events().empty()) << "the role applied, or handed on, a value it never held";
  // The assertion ends the test on an empty result, so the next line never dereferences one.
  ASSERT_TRUE(role.standing(std::chrono::seconds(1)));
  EXPECT_TRUE(role.standing(std::chrono::seconds(1))->registrations.current.empty());

  {
    StdoutCapture quiet;
    // rr1 is registered by now, so this update is applied and becomes the value the role holds.
    role.handle_synch("", "update|weather|bad");
    // Drops rr1's share of the propagation, so that what is left in the log comes from rr2's
    // registration alone.
    log->clear();
    registerRepresentative(rr2);
  }
  // The value held is handed over as a complete lock, update and unlock, the same sequence as in a
  // propagation, and rr1 is not bothered again.
  EXPECT_EQ((EventList{{rr2.uan(), "lock"}, {rr2.uan(), "update|weather|bad"}, {rr2.uan(), "unlock"}}),
            unit::withoutTokens(log->events()));
}

// Joining twice keeps two entries, unlike registering twice, and a single leave takes out both: A,
// B, A becomes B.
TEST_F(RoleBaseTest, OneLeaveRemovesEveryEntryOfTheMember) {
  StdoutCapture output;
  role.handle_synch("", "join|uan:A:p:1");
  role.handle_synch("", "join|uan:B:p:1");
  role.handle_synch("", "join|uan:A:p:1");
  EXPECT_EQ((Strings{"uan:A:p:1", "uan:B:p:1", "uan:A:p:1"}), role.getMembers());

  role.handle_synch("", "leave|uan:A:p:1");
  // The line "left the role" is written even for a name that was not in the list, so the output
  // below has five lines for five events.
  role.handle_synch("", "leave|uan:C:p:1");  // not a member

  EXPECT_EQ(Strings{"uan:B:p:1"}, role.getMembers());
  const std::string r = role.uan();
  EXPECT_EQ((Strings{"uan:A:p:1 joined the " + r + " role.", "uan:B:p:1 joined the " + r + " role.",
                     "uan:A:p:1 joined the " + r + " role.", "uan:A:p:1 left the " + r + " role.",
                     "uan:C:p:1 left the " + r + " role."}),
            output.lines());
}

// Both registrations are reported, but the list keeps one entry. A second entry would show below
// as a repeated lock, update and unlock for the same actor.
TEST_F(RoleBaseTest, RepeatedRegisterKeepsOneEntry) {
  StdoutCapture output;
  registerRepresentative(rr1);
  registerRepresentative(rr1);
  EXPECT_EQ((Strings{rr1.uan() + " has registered with role " + role.uan(),
                     rr1.uan() + " has registered with role " + role.uan()}),
            output.lines());
  EXPECT_EQ(Strings{rr1.uan()}, role.getRepresentatives());

  role.handle_synch("", "update|weather|bad");
  EXPECT_EQ((Strings{"lock", "update|weather|bad", "unlock"}),
            unit::withoutTokens(log->messagesTo(rr1.uan())));
}

// Registering the role itself would make its propagation wait for its own
// update mutex; an empty name would be tried and fail on every propagation.
TEST_F(RoleBaseTest, RefusesItsOwnNameAndTheEmptyNameAsRepresentatives) {
  StdoutCapture output;
  testing::internal::CaptureStderr();
  // Three ways to name nobody usable: the role itself, a name field that is empty, and no name
  // field at all.
  role.handle_synch("", "register|" + role.uan());
  role.handle_synch("", "register|");
  role.handle_synch("", "register");
  const std::string errors = testing::internal::GetCapturedStderr();
  // Each refusal is one line on standard error, so counting line feeds counts refusals.
  EXPECT_EQ(3, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_NE(std::string::npos, errors.find(role.uan() + " refuses to register")) << errors;
  EXPECT_TRUE(role.getRepresentatives().empty());

  // A proper registration after the refusals still works, and the propagation reaches this one
  // representative only.
  registerRepresentative(rr1);
  role.handle_synch("", "update|weather|bad");
  EXPECT_EQ((Strings{"lock", "update|weather|bad", "unlock"}),
            unit::withoutTokens(log->messagesTo(rr1.uan())));
  EXPECT_EQ((Strings{rr1.uan() + " has registered with role " + role.uan(), "Updating role state",
                     "Locking RR's...", "Sending updates...", "Unlocking RR's..."}),
            output.lines());
}

// Members and representatives are names from peers that the role keeps:
// one longer than a UAN is refused, and the report quotes an excerpt of it.
TEST_F(RoleBaseTest, RefusesMembersAndRepresentativesLongerThanAUan) {
  // The fixed parts "uan:T:" and ":1" take 6 + 2 = 8 bytes, so filling up with kMaxUanBytes - 8
  // letters gives a name of exactly the limit. With the 512 bytes quoted in the report, that is
  // 504 letters.
  const std::string longest = "uan:T:" + std::string(ActorName::kMaxUanBytes - 8, 'p') + ":1";
  const std::string megabyte = "uan:T:" + std::string(1 << 20, 'p') + ":1";
  StdoutCapture output;
  testing::internal::CaptureStderr();
  role.handle_synch("", Events::join(megabyte));
  role.handle_synch("", Events::registerName(megabyte));
  const std::string errors = testing::internal::GetCapturedStderr();
  // The cut to 1000 bytes here and for the standard output below keeps a failure from printing a
  // megabyte of text.
  EXPECT_EQ(2, std::count(errors.begin(), errors.end(), '\n')) << errors.substr(0, 1000);
  // Two reports about megabyte names fit in 1000 bytes together only if each quotes an excerpt.
  EXPECT_LT(errors.size(), 1000u);
  EXPECT_NE(std::string::npos, errors.find(role.uan() + " refuses the member \"uan:T:ppp")) << errors;
  EXPECT_NE(std::string::npos, errors.find(role.uan() + " refuses to register \"uan:T:ppp")) << errors;
  EXPECT_NE(std::string::npos, errors.find("\": a UAN has at most 512 bytes.")) << errors;
  EXPECT_TRUE(role.getMembers().empty());
  EXPECT_TRUE(role.getRepresentatives().empty());
  EXPECT_EQ("", output.text().substr(0, 1000));

  // The other side of the limit: a name of exactly the maximum length is accepted by both events,
  // without a report.
  testing::internal::CaptureStderr();
  role.handle_synch("", Events::join(longest));
  role.handle_synch("", Events::registerName(longest));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(Strings{longest}, role.getMembers());
  EXPECT_EQ(Strings{longest}, role.getRepresentatives());
}

TEST_F(RoleBaseTest, CheckIsAnsweredByTheConcreteRole) {
  EXPECT_EQ("verdict", role.handle_synch("", "check|D|M|parameters|S|SR|DR"));
  // A check with only the receiver still reaches the concrete role, with the other five arguments
  // empty.
  EXPECT_EQ("verdict", role.handle_synch("", "check|D"));
  EXPECT_EQ((Strings{"check_constraints|D|M|parameters|S|SR|DR", "check_constraints|D|||||"}),
            log->messagesTo(role.uan()));
}

// The role's own check gets the message whole and the sender and roles
// after it in their places, whatever bars the message holds.
TEST_F(RoleBaseTest, CheckOfAMessageWithBarsGetsTheSenderAndRolesInTheirPlaces) {
  class ArgumentsRole : public RoleBase {
  public:
    // No update is sent in this test; the override is there because the class needs one to be
    // instantiated.
    void updateState(std::string, std::string) override {}
    std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                  std::string senderActor, std::string senderRole,
                                  std::string destinationRole) override {
      // Overwritten by each check, so the comparison after a call sees that call's arguments
      // alone.
      seen = {destinationActor, operation, parameters, senderActor, senderRole, destinationRole};
      return "verdict";
    }
    Strings seen;
  } arguments;
  // These cover bars inside the message, a lone bar, a closing bar and no text at all. The role
  // object has no name and is in no registry, which is why it can live on the stack and be called
  // directly.
  for (const std::string message : {"order|A1|3", "setWeather|good", "|", "order|", ""}) {
    EXPECT_EQ("verdict", arguments.handle_synch("", Events::check("D", message, "S", "SR", "DR")));
    EXPECT_EQ((Strings{"D", message, "parameters", "S", "SR", "DR"}), arguments.seen) << message;
  }
}

TEST_F(RoleBaseTest, UnknownEventsAreAnsweredEmptyAndChangeNothing) {
  registerRepresentative(rr1);
  // Leaves out whatever the registration logged, so the log must still be empty after the four
  // messages.
  log->clear();
  StdoutCapture output;
  // Keywords are matched with their case: "Update" is not "update" and starts no propagation
  // although rr1 is registered.
  for (const char* message : {"hello", "", "Update|weather|good", "setWeather|good"})
    EXPECT_EQ("", role.handle_synch("", message)) << message;
  EXPECT_EQ("", output.text());
  EXPECT_TRUE(log->events().empty());
  EXPECT_TRUE(role.getMembers().empty());
}

// --------------------------------------------------------------- coordinator

class CoordinatorTest : public testing::Test {
protected:
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  // A unique name leaves the plain name "Coordinator" to the tests whose real representatives
  // register under it.
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  RecordingActor& cr1 = recorderAt(unique("uan:UnitCR:p:1"), log);
  RecordingActor& cr2 = recorderAt(unique("uan:UnitCR:p:2"), log);
};

TEST_F(CoordinatorTest, LocksAllRepresentativesThenUpdatesThenUnlocks) {
  StdoutCapture registration;
  coordinator.handle_synch("", "register|" + cr1.uan());
  coordinator.handle_synch("", "register|" + cr2.uan());
  EXPECT_EQ((Strings{cr1.uan() + " registered with the Coordinator.",
                     cr2.uan() + " registered with the Coordinator."}),
            registration.lines());

  // lines() above has already ended the first capture; GoogleTest allows one capture of standard
  // output at a time, so the order of these two matters.
  StdoutCapture output;
  EXPECT_EQ("", coordinator.handle_synch("", "update|resource|conflict"));

  EXPECT_EQ((EventList{{cr1.uan(), "lock"},
                       {cr2.uan(), "lock"},
                       {cr1.uan(), "update|resource|conflict"},
                       {cr2.uan(), "update|resource|conflict"},
                       {cr1.uan(), "unlock"},
                       {cr2.uan(), "unlock"}}),
            unit::withoutTokens(log->events()));
  EXPECT_EQ(
      (Strings{"Updating coordinator state", "Locking CR's...", "Sending updates...", "Unlocking CR's..."}),
      output.lines());
  // The coordinator's own change leaves no record in the log, so it is seen through the flag.
  // Where it falls among the events is checked with FlagWatcher.
  EXPECT_TRUE(coordinator.hasResourceConflict());
}

// The coordinator applies an update to itself even with nobody registered, where a role applies
// nothing. An empty value clears the flag just as any value other than "conflict" does.
TEST_F(CoordinatorTest, UpdatesItsOwnStateOnceEvenWithoutRepresentatives) {
  EXPECT_FALSE(coordinator.hasResourceConflict());
  coordinator.handle_synch("", "update|resource|conflict");
  EXPECT_TRUE(coordinator.hasResourceConflict());
  coordinator.handle_synch("", "update|resource|");
  EXPECT_FALSE(coordinator.hasResourceConflict());
  EXPECT_TRUE(log->events().empty());
}

// Notes the coordinator's own flag as each event reaches it.
class FlagWatcher : public Actor {
public:
  explicit FlagWatcher(const Coordinator& watched) : coordinator(watched) {}
  std::string handle_synch(std::string sender, std::string message) override {
    // This runs while the coordinator waits for the watcher's answer in the middle of a
    // propagation, so hasResourceConflict must return without waiting for that propagation to end.
    // Role queries are left out of seen, as they belong to message delivery and not to the update.
    if (message != "role")
      seen.push_back(unit::withoutToken(message) + (coordinator.hasResourceConflict() ? " set" : " clear"));
    return Actor::handle_synch(sender, message);
  }
  const Coordinator& coordinator;
  Strings seen;
};

// "lock clear" in both lists shows that the flag is untouched while locks are being taken, and
// "set" at watcher1's update shows that it changes before the first update goes out, not between
// the two.
TEST_F(CoordinatorTest, UpdatesItsOwnStateAfterTheLocksAndBeforeTheFirstUpdate) {
  FlagWatcher& watcher1 = adopt(std::make_unique<FlagWatcher>(coordinator), unique("UnitWatcher"));
  FlagWatcher& watcher2 = adopt(std::make_unique<FlagWatcher>(coordinator), unique("UnitWatcher"));
  coordinator.handle_synch("", "register|" + watcher1.uan());
  coordinator.handle_synch("", "register|" + watcher2.uan());

  coordinator.handle_synch("", "update|resource|conflict");

  EXPECT_EQ((Strings{"lock clear", "update|resource|conflict set", "unlock set"}), watcher1.seen);
  EXPECT_EQ((Strings{"lock clear", "update|resource|conflict set", "unlock set"}), watcher2.seen);
}

TEST_F(CoordinatorTest, RepeatedRegisterKeepsOneEntry) {
  StdoutCapture output;
  coordinator.handle_synch("", "register|" + cr1.uan());
  coordinator.handle_synch("", "register|" + cr1.uan());
  // Two report lines but one entry in the list, so the update below reaches cr1 once.
  EXPECT_EQ(Strings(2, cr1.uan() + " registered with the Coordinator."), output.lines());
  EXPECT_EQ(Strings{cr1.uan()}, coordinator.getRepresentatives());

  coordinator.handle_synch("", "update|resource|conflict");
  EXPECT_EQ((Strings{"lock", "update|resource|conflict", "unlock"}),
            unit::withoutTokens(log->messagesTo(cr1.uan())));
}

TEST_F(CoordinatorTest, RefusesItsOwnNameAndTheEmptyNameAsRepresentatives) {
  testing::internal::CaptureStderr();
  coordinator.handle_synch("", "register|" + coordinator.uan());
  coordinator.handle_synch("", "register|");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(2, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_TRUE(coordinator.getRepresentatives().empty());

  // The update has to return and take effect, which shows that neither refused name is tried
  // during propagation.
  coordinator.handle_synch("", "update|resource|conflict");
  EXPECT_TRUE(coordinator.hasResourceConflict());
}

// Only the state name "resource" moves the flag. The flag is set first, so a weather update that
// wrongly cleared it would be noticed.
TEST_F(CoordinatorTest, OtherStateNamesArePropagatedButChangeNoFlag) {
  coordinator.handle_synch("", "register|" + cr1.uan());
  coordinator.handle_synch("", "update|resource|conflict");
  log->clear();

  coordinator.handle_synch("", "update|weather|good");

  EXPECT_EQ((Strings{"lock", "update|weather|good", "unlock"}),
            unit::withoutTokens(log->messagesTo(cr1.uan())));
  EXPECT_TRUE(coordinator.hasResourceConflict());
}

TEST_F(CoordinatorTest, IgnoresOtherAsynchronousMessagesAndUnknownEvents) {
  coordinator.handle_synch("", "register|" + cr1.uan());
  log->clear();
  StdoutCapture output;
  // Each message counts on one path only: "update" must come as a synchronous call and is ignored
  // here, while "setResource" must come through handle and is ignored as a call below.
  coordinator.handle("x", "update|resource|conflict");
  coordinator.handle("x", "hello");
  EXPECT_EQ("", coordinator.handle_synch("", "setResource|conflict"));
  EXPECT_EQ("", coordinator.handle_synch("", "lock"));
  EXPECT_EQ("", output.text());
  EXPECT_TRUE(log->events().empty());
  EXPECT_FALSE(coordinator.hasResourceConflict());
}

// A coordinator under its real name with two real FDM coordinator
// representatives, which register with it while they are named.
class ResourceState : public testing::Test {
protected:
  // Besides the flag on all three, this checks that the representatives are unlocked, that is,
  // that the propagation ran to its end and not just to the update.
  void expectEverywhere(bool conflict) {
    EXPECT_EQ(conflict, coordinator.hasResourceConflict());
    EXPECT_EQ(conflict, cr1.hasResourceConflict());
    EXPECT_EQ(conflict, cr2.hasResourceConflict());
    EXPECT_FALSE(cr1.isLocked());
    EXPECT_FALSE(cr2.isLocked());
  }

  // Must be named before the two representatives below, which look for an actor called
  // "Coordinator" as they are named. Each test installs a fresh one under that name, so no flag or
  // representative carries over.
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), "Coordinator");
  // The last argument asks for the numbered form of the name instead of the bare type name.
  CRFDM& cr1 = adopt(std::make_unique<CRFDM>(), unique("UnitCRFDM"), false);
  CRFDM& cr2 = adopt(std::make_unique<CRFDM>(), unique("UnitCRFDM"), false);
};

TEST_F(ResourceState, RepresentativesRegisterWhenNamed) {
  // Representatives are kept in the order in which they registered, here the order of the
  // fixture's members.
  EXPECT_EQ((Strings{cr1.uan(), cr2.uan()}), coordinator.getRepresentatives());
  expectEverywhere(false);
}

TEST_F(ResourceState, SetResourceReachesCoordinatorAndEveryRepresentative) {
  // The steps share one set of actors and alternate between conflict and no conflict, so each step
  // has to change the flag and cannot pass on what the last one left. Only the exact text
  // "conflict" sets it: an empty value, no value and "Conflict" all clear it.
  const struct {
    const char* message;
    bool viaRepresentative;
    bool conflict;
  } steps[] = {
      {"setResource|conflict", false, true}, {"setResource|free", false, false},
      {"setResource|conflict", true, true},  {"setResource|", true, false},
      {"setResource|conflict", false, true}, {"setResource", false, false},
      {"setResource|conflict", true, true},  {"setResource|Conflict", true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.message) + (step.viaRepresentative ? " via CR" : ""));
    StdoutCapture quiet;
    // A representative given the message must bring about the same change everywhere, the
    // coordinator and the other representative included. The state is read as soon as handle
    // returns, so the propagation has to be over by then.
    if (step.viaRepresentative)
      cr1.handle("x", step.message);
    else
      coordinator.handle("x", step.message);
    expectEverywhere(step.conflict);
  }
}

// ------------------------------------------------ coordinator representative

TEST(CoordinatorRepresentative, ResourceUpdatesSetAndClearTheFlag) {
  // The rows run in order on one object. The weather row expects true because the row before it
  // set the flag: other state names are reported but leave it alone. The last row has no value
  // field, which reads as empty and clears the flag.
  const struct {
    const char* event;
    const char* line;
    bool conflict;
  } steps[] = {
      {"update|resource|conflict", "Update state: resource Value: conflict", true},
      {"update|weather|good", "Update state: weather Value: good", true},
      {"update|resource|", "Update state: resource Value: ", false},
      {"update|resource|conflict", "Update state: resource Value: conflict", true},
      {"update|resource|free", "Update state: resource Value: free", false},
      {"update|resource", "Update state: resource Value: ", false},
  };
  CRFDM cr;
  EXPECT_FALSE(cr.hasResourceConflict());
  for (const auto& step : steps) {
    StdoutCapture output;
    // The update is sent between a lock and an unlock, and the answer compared is that of the
    // update itself.
    EXPECT_EQ("", unit::updateUnderLock(cr, step.event));
    EXPECT_EQ(Strings{step.line}, output.lines()) << step.event;
    EXPECT_EQ(step.conflict, cr.hasResourceConflict()) << step.event;
  }
}

// What the representative has heard about the resource before the question: nothing, a conflict,
// or an update that says it is free. Untouched and Free expect the same quality of service but get
// there by different paths.
enum class Resource { Untouched, Conflict, Free };

// One question to the representative and the messages that the printer role should get from it; an
// empty toPrinterRole means that nothing may be sent. The operation comes last with a default, so
// only rows about bars in the message need to give it.
struct AskCase {
  const char* name;
  const char* role;
  const char* senderRole;
  const char* receiverRole;
  Resource resource;
  Strings toPrinterRole;
  const char* operation = "printHelloWorld";
};

// Lets GoogleTest print a case by its name in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const AskCase& c) { return out << c.name; }

class CrfdmDecision : public testing::TestWithParam<AskCase> {};

TEST_P(CrfdmDecision, SetsThePrinterRolesQualityOfService) {
  const AskCase& c = GetParam();
  auto log = std::make_shared<EventLog>();
  // The name is fixed because CRFDM sends to it. Registering again replaces the recorder of the
  // previous case, so each case writes to its own log.
  recorderAt("HelloWorldPrinterRole", log);
  CRFDM cr;
  {
    // The capture ends with this block, before the next one begins, and keeps the lines of the
    // preparing update out of the comparison.
    StdoutCapture quiet;
    if (c.resource == Resource::Conflict) unit::updateUnderLock(cr, "update|resource|conflict");
    if (c.resource == Resource::Free) unit::updateUnderLock(cr, "update|resource|free");
  }

  StdoutCapture output;
  EXPECT_EQ(
      "", cr.handle_synch("", Events::ask(c.role, c.operation, "parameters", c.senderRole, c.receiverRole)));

  EXPECT_EQ((Strings{"CRFDM is handling the \"ask\" event from the role...",
                     "CRFDM is checking the constraints..."}),
            output.lines());
  EXPECT_EQ(c.toPrinterRole, log->messagesTo("HelloWorldPrinterRole"));
  // The quality of service has to be set by a synchronous call, not by a oneway message.
  for (const unit::Received& entry : log->entries()) EXPECT_TRUE(entry.synchronous);
}

const char* const kType1 = "HelloWorldSenderType1Role";
const char* const kType2 = "HelloWorldSenderType2Role";
const char* const kPrinterRole = "HelloWorldPrinterRole";

// A level is sent when the asking role is the sender role and the receiver role is exactly
// HelloWorldPrinterRole: low during a conflict, high otherwise. The rows that expect nothing each
// break one of these conditions, such as the printer role asking about its own incoming message,
// or a receiver role spelled with a small h.
INSTANTIATE_TEST_SUITE_P(
    Table, CrfdmDecision,
    testing::Values(
        AskCase{"SenderSideNoConflictYet",
                kType1,
                kType1,
                kPrinterRole,
                Resource::Untouched,
                {"setQoSLevel|high"}},
        AskCase{"SenderSideConflict", kType1, kType1, kPrinterRole, Resource::Conflict, {"setQoSLevel|low"}},
        AskCase{
            "SenderSideConflictCleared", kType1, kType1, kPrinterRole, Resource::Free, {"setQoSLevel|high"}},
        AskCase{
            "SenderSideType2Conflict", kType2, kType2, kPrinterRole, Resource::Conflict, {"setQoSLevel|low"}},
        AskCase{"ReceiverSide", kPrinterRole, kType1, kPrinterRole, Resource::Untouched, {}},
        AskCase{"OtherReceiverRole", kType1, kType1, "PongRole", Resource::Conflict, {}},
        AskCase{"ReceiverRoleCaseDiffers", kType1, kType1, "helloWorldPrinterRole", Resource::Untouched, {}},
        AskCase{"RoleDiffersFromSenderRole", kType2, kType1, kPrinterRole, Resource::Untouched, {}},
        // The roles after a message that holds bars are read in their places.
        AskCase{"SenderSideMessageWithBars",
                kType1,
                kType1,
                kPrinterRole,
                Resource::Untouched,
                {"setQoSLevel|high"},
                "order|A1|3"},
        AskCase{"SenderSideConflictMessageEndingWithABar",
                kType1,
                kType1,
                kPrinterRole,
                Resource::Conflict,
                {"setQoSLevel|low"},
                "setWeather|"},
        AskCase{
            "ReceiverSideMessageOfBars", kPrinterRole, kType1, kPrinterRole, Resource::Untouched, {}, "||"}),
    [](const testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ role representative

TEST(RoleRepresentative, RegistersWithItsOwnerRoleWhenNamed) {
  auto log = std::make_shared<EventLog>();
  const std::string owner = unique("UnitOwnerRole");
  // The owner has to exist before the representative is named, since naming is what sends the
  // registration.
  recorderAt(owner, log);
  const std::string name = unique("UnitRRFDM");
  adopt(std::make_unique<RRFDM>(owner), name);
  // The event carries the name alone, without the platform and reference fields.
  EXPECT_EQ((EventList{{owner, "register|" + name}}), log->events());
}

// The representative drops the receiver and the sender of the check and puts its own role in
// front. That role comes from the constructor and not from the check: in the row with an empty
// sender role, R still stands first while the later role field stays empty.
TEST(RoleRepresentative, CheckAsksTheCoordinatorRepresentative) {
  // A message of 64 KiB, with bars inside it too.
  const std::string big(65536, '7');
  // 65536 + 1 + 65535 + 1 = 131073 bytes, with one bar in the middle and one at the end, so both
  // the length and the bars have to survive the rewriting.
  const std::string barred = big + "|" + big.substr(1) + "|";
  const struct {
    std::string check;
    std::string ask;
  } cases[] = {
      {"check|D|M|parameters|S|R|Q", "ask|constraintType|R|M|parameters|R|Q"},
      // The message goes on whole, bars and all, and the roles after it
      // stay the roles.
      {"check|D|setWeather|good|parameters|S|R|Q", "ask|constraintType|R|setWeather|good|parameters|R|Q"},
      {"check|D|order|A1|3|parameters|S|R|Q", "ask|constraintType|R|order|A1|3|parameters|R|Q"},
      {"check|D||parameters|S|R|Q", "ask|constraintType|R||parameters|R|Q"},
      {"check|D|||parameters|S|R|Q", "ask|constraintType|R|||parameters|R|Q"},
      {"check|D|order||parameters|||Q", "ask|constraintType|R|order||parameters||Q"},
      {"check|D", "ask|constraintType|R||||"},
      {"check|D|" + big + "|parameters|S|R|Q", "ask|constraintType|R|" + big + "|parameters|R|Q"},
      {"check|D|" + barred + "|parameters|S|R|Q", "ask|constraintType|R|" + barred + "|parameters|R|Q"},
  };
  auto log = std::make_shared<EventLog>();
  // The representative asks the coordinator representative under this fixed name, so the recorder
  // has to take exactly that name.
  recorderAt("uan:CRFDM:localhost:1", log);
  RRFDM representative("R");
  for (const auto& c : cases) {
    // Each case must produce a single event, so what the previous one logged is removed first.
    log->clear();
    StdoutCapture output;
    EXPECT_EQ("", representative.handle_synch("", c.check));
    EXPECT_EQ(Strings{"Role representative is sending an \"ask\" event to the coordinator representative..."},
              output.lines());
    // Only the first 40 bytes of the check label a failure, as some of the checks are over 64 KiB
    // long.
    EXPECT_EQ((EventList{{"uan:CRFDM:localhost:1", c.ask}}), log->events()) << c.check.substr(0, 40);
  }
}

TEST(RoleRepresentative, IgnoresUpdatesAndAsynchronousMessages) {
  auto log = std::make_shared<EventLog>();
  // Listens under the name that a check would be passed on to, so an ask sent by mistake would
  // show up in the log.
  recorderAt("uan:CRFDM:localhost:1", log);
  RRFDM representative("R");
  StdoutCapture output;
  // Unlike CRFDM, this representative writes no line for an update. The lock and unlock around it
  // do take effect, which is why isLocked is tested at the end.
  EXPECT_EQ("", unit::updateUnderLock(representative, "update|weather|good"));
  EXPECT_EQ("", representative.handle_synch("", "hello"));
  // The same text sent as a call would lead to an ask; through handle it must lead to nothing.
  representative.handle("x", "check|D|M|parameters|S|R|Q");
  EXPECT_EQ("", output.text());
  EXPECT_TRUE(log->events().empty());
  EXPECT_FALSE(representative.isLocked());
}

}  // namespace
