/*
 * Tests a declared state on three levels: the SharedState table alone, a Role that owns such a
 * state, and a Representative that holds a copy. Values travel as text under a declared name and
 * kind; a set on the role becomes an update event to the registered representatives, and an update
 * handled by either side is applied to its own table and reported to its stateApplied hook. Check
 * events go the other way, into a check override that decides from the same table. Recording
 * actors stand in for the peers, so the tests compare the exact messages sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Events.h"
#include "RecordingActor.h"
#include "Representative.h"
#include "Role.h"
#include "RoleState.h"

using namespace tavrin;

namespace {

using unit::adopt;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;

// The one declaration that the tables and both subclasses below start from, with one name of each
// kind. The number starts as the text "none", so reading limit as a number fails until a numeric
// text is applied.
StateDeclaration declared() {
  return StateDeclaration().text("mode", "idle").number("limit", "none").flag("open", true);
}

// What one typed read gives: its value, or that it failed.
template <class T>
std::optional<T> valueOf(const Expected<T>& read) {
  // Drops the error's reason so that a read can be compared with an optional in one EXPECT_EQ. The
  // reasons have a test of their own.
  return read ? std::optional<T>(*read) : std::nullopt;
}

// ------------------------------------------------------------ shared state

TEST(SharedState, StartsFromTheDeclaredTextsAndReadsEachByItsKind) {
  // The flag is declared with a bool but kept as the text "true", so text() answers for each of
  // the three kinds. For an undeclared name text() gives an empty string, where the typed reads
  // give an error.
  const SharedState state(declared());
  EXPECT_EQ("idle", state.text("mode"));
  EXPECT_EQ("none", state.text("limit"));
  EXPECT_EQ("true", state.text("open"));
  EXPECT_FALSE(state.number("limit")) << "none is no number";
  EXPECT_EQ(std::optional<bool>(true), valueOf(state.flag("open")));
  EXPECT_EQ("", state.text("other"));
}

// The result of apply() tells whether the name was declared; a refused name adds no entry. In the
// second half limit is declared as a number and then as a flag: one entry remains, still a number
// with the text "3".
TEST(SharedState, AppliesOnlyDeclaredNames) {
  SharedState state(declared());
  EXPECT_TRUE(state.apply("limit", "12"));
  EXPECT_EQ(std::optional<long>(12), valueOf(state.number("limit")));
  EXPECT_FALSE(state.apply("other", "1"));
  EXPECT_FALSE(state.declares("other"));
  EXPECT_EQ("", state.text("other"));
  // Declared again, a name keeps its first declaration.
  const SharedState twice(StateDeclaration().number("limit", "3").flag("limit"));
  EXPECT_EQ(1u, twice.declaration().entries().size());
  EXPECT_EQ(std::optional<long>(3), valueOf(twice.number("limit")));
}

// A typed read can fail for three reasons: the name is undeclared, its kind differs, or its text
// does not parse. The kind is judged by the declaration and not by the text, which is why open is
// refused as a flag, while limit has the right kind and fails on "none".
TEST(SharedState, AReadOfAnotherKindOrAnUndeclaredNameSaysWhy) {
  const SharedState state(declared());
  const struct {
    Expected<long> number;
    std::string reason;
  } numbers[] = {
      {state.number("mode"), "the state \"mode\" is a text, not a number"},
      {state.number("open"), "the state \"open\" is a flag, not a number"},
      {state.number("other"), "no state \"other\" is declared"},
      {state.number("limit"), "\"none\" is no number"},
  };
  for (const auto& c : numbers) {
    ASSERT_FALSE(c.number) << c.reason;
    EXPECT_EQ(c.reason, c.number.error().reason);
  }
  ASSERT_FALSE(state.flag("limit"));
  EXPECT_EQ("the state \"limit\" is a number, not a flag", state.flag("limit").error().reason);
}

// The whole text must be one optional sign and digits. A space on either side, a second sign, a
// fraction or trailing letters make it no number, and so does a value too big for a long, such as
// the twenty nines. Flags accept three spellings for each value, in lower case.
TEST(SharedState, ReadsNumbersAndFlagsFromTheirTexts) {
  const struct {
    std::string text;
    std::optional<long> number;
  } numbers[] = {
      {"10", 10},
      {"-3", -3},
      {"+4", 4},
      {"0", 0},
      {"", {}},
      {"none", {}},
      {"1x", {}},
      {" 1", {}},
      {"1 ", {}},
      {"+-1", {}},
      {"+", {}},
      {"1.5", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : numbers) EXPECT_EQ(c.number, valueOf(SharedState::readNumber(c.text))) << c.text;

  const struct {
    std::string text;
    std::optional<bool> flag;
  } flags[] = {
      {"true", true}, {"yes", true}, {"1", true},  {"false", false}, {"no", false},
      {"0", false},   {"", {}},      {"TRUE", {}}, {"on", {}},       {"2", {}},
  };
  for (const auto& c : flags) EXPECT_EQ(c.flag, valueOf(SharedState::readFlag(c.text))) << c.text;
  // What the writers make, the readers read back.
  EXPECT_EQ(std::optional<long>(-42), valueOf(SharedState::readNumber(SharedState::numberText(-42))));
  EXPECT_EQ(std::optional<bool>(false), valueOf(SharedState::readFlag(SharedState::flagText(false))));
}

// ------------------------------------------------------------------- role

// A role of the declared state that records what its hooks get.
class DeclaredRole : public Role {
public:
  DeclaredRole() : Role(declared()) {}
  // Puts the current limit into the refusal, so the answer also shows that the hook can read the
  // role's state: with the starting values it is "refuse|limit none".
  std::string check(const CheckRequest& request) override {
    seen = {request.receiver, request.message,    request.parameters,
            request.sender,   request.senderRole, request.receiverRole};
    return Events::refuse("limit " + state().text("limit"));
  }
  void stateApplied(const std::string& name, const std::string& value) override {
    applied.push_back(name + "=" + value);
  }
  Strings seen;
  Strings applied;
};

// Follows one set through the role: the number 7 becomes the text "7", goes out between a lock and
// an unlock, and is then the answer to a message that is just the name. Clearing the log after the
// registration leaves it with what the set itself sends.
TEST(Role, APropagatedValueReachesTheRoleAndItsRepresentativesAndIsAnsweredByName) {
  auto log = std::make_shared<EventLog>();
  DeclaredRole& role = adopt(std::make_unique<DeclaredRole>(), unique("UnitDeclaredRole"));
  RecordingActor& representative = recorderAt(unique("UnitDeclaredRR"), log);
  role.handle_synch("", Events::registerName(representative.uan()));
  log->clear();

  StdoutCapture quiet;
  ASSERT_TRUE(role.setNumber("limit", 7));
  EXPECT_EQ((Strings{"lock", "update|limit|7", "unlock"}),
            unit::withoutTokens(log->messagesTo(representative.uan())));
  EXPECT_EQ("7", role.handle_synch("", "limit"));
  EXPECT_EQ(Strings{"limit=7"}, role.applied);
  ASSERT_TRUE(role.setFlag("open", false));
  EXPECT_EQ("false", role.handle_synch("", "open"));
  EXPECT_EQ("idle", role.handle_synch("", "mode"));
  // The declared names are the role's operations too.
  for (const std::string name : {"mode", "limit", "open"}) {
    // Held in a local so that the begin and end iterators below belong to the same vector.
    const std::vector<std::string> operations = role.getBehavior().operations;
    EXPECT_NE(operations.end(), std::find(operations.begin(), operations.end(), name)) << name;
  }
}

// The refusal comes before any message leaves: the log stays empty, without even a lock.
TEST(Role, AnUndeclaredStateIsNotSetAndNotSent) {
  auto log = std::make_shared<EventLog>();
  DeclaredRole& role = adopt(std::make_unique<DeclaredRole>(), unique("UnitDeclaredRole"));
  RecordingActor& representative = recorderAt(unique("UnitDeclaredRR"), log);
  role.handle_synch("", Events::registerName(representative.uan()));
  log->clear();

  const Expected<void> set = role.set("other", "1");
  ASSERT_FALSE(set);
  EXPECT_EQ(role.uan() + " declares no state \"other\"", set.error().reason);
  EXPECT_TRUE(log->events().empty());
  // An update of another name that arrives all the same is passed on and
  // changes nothing of the role's.
  StdoutCapture quiet;
  role.handle_synch("", Events::update("other", "1"));
  EXPECT_TRUE(role.applied.empty());
  EXPECT_EQ("", role.handle_synch("", "other"));
}

// The message field may hold the separator itself or be empty, so the fields around it must still
// be found. The seen list has the order of the initialiser in check(), with the literal word
// "parameters" third.
TEST(Role, ACheckEventReachesCheckWithEachFieldInItsPlace) {
  DeclaredRole role;
  for (const std::string message : {"measure", "order|A1|3", "|", ""}) {
    EXPECT_EQ("refuse|limit none", role.handle_synch("", Events::check("D", message, "S", "SR", "DR")));
    EXPECT_EQ((Strings{"D", message, "parameters", "S", "SR", "DR"}), role.seen) << message;
  }
}

// --------------------------------------------------------- representative

class DeclaredRepresentative : public Representative {
public:
  explicit DeclaredRepresentative(std::string role) : Representative(std::move(role), declared()) {}
  std::string check(const CheckRequest& request) override {
    seen = {request.receiver, request.message,    request.parameters,
            request.sender,   request.senderRole, request.receiverRole};
    // An empty answer raises no objection. The refusal depends on the limit, so that a test can
    // turn the verdict by sending an update.
    return state().text("limit") == "1" ? Events::refuse("at 1") : "";
  }
  void stateApplied(const std::string& name, const std::string& value) override {
    // Notes the lock at the moment of the call, which is how a test can tell that the hook runs
    // while the state is locked.
    applied.push_back(name + "=" + value + (isLocked() ? " locked" : " unlocked"));
  }
  Strings seen;
  Strings applied;
};

// Both updates are answered with an empty string, so the answer does not tell an applied update
// from an ignored one. The single entry in applied does.
TEST(Representative, AnOwnersUpdateIsAppliedUnderTheStateLockAndAnsweredByName) {
  DeclaredRepresentative representative("R");
  EXPECT_EQ("", unit::updateUnderLock(representative, Events::update("limit", "1")));
  EXPECT_EQ("", unit::updateUnderLock(representative, Events::update("other", "2")));
  EXPECT_EQ(Strings{"limit=1 locked"}, representative.applied);
  EXPECT_EQ("1", representative.handle_synch("", "limit"));
  EXPECT_EQ("", representative.handle_synch("", "other"));
}

// The message is what lies between the receiver and the last four fields: "order|A1|3" here. The
// question to the coordinator names the role R and carries the message on, but leaves out the
// receiver D and the sender S. The second check is refused, yet the count of two shows that the
// coordinator was asked that time as well.
TEST(Representative, ACheckAsksTheCoordinatorRepresentativeThenReadsTheRequest) {
  auto log = std::make_shared<EventLog>();
  recorderAt("uan:CRFDM:localhost:1", log);
  DeclaredRepresentative representative("R");
  StdoutCapture output;
  EXPECT_EQ("", representative.handle_synch("", "check|D|order|A1|3|parameters|S|SR|DR"));
  EXPECT_EQ((Strings{"D", "order|A1|3", "parameters", "S", "SR", "DR"}), representative.seen);
  EXPECT_EQ(Strings{"ask|constraintType|R|order|A1|3|parameters|SR|DR"},
            log->messagesTo("uan:CRFDM:localhost:1"));
  // The verdict is the subclass's, read from the state it holds now.
  unit::updateUnderLock(representative, Events::update("limit", "1"));
  EXPECT_EQ("refuse|at 1", representative.handle_synch("", "check|D|measure|parameters|S|SR|DR"));
  EXPECT_EQ(2u, log->messagesTo("uan:CRFDM:localhost:1").size());
}

}  // namespace
