/*
 * Checks the readers that turn a parsed coordination event into a record with named fields. Inputs
 * made by the Events builders go through Events::read to a CoordinationEvents reader, so a field
 * moved on one side alone fails here. Texts written out by hand cover short events and extra
 * fields. A missing field has to come back as "", not as an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CoordinationEvents.h"
#include "Events.h"

using namespace tavrin;

namespace {

using Strings = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// Every record is read from the text Events builds for it: the readers and
// the builders agree on each field's place.
TEST(CoordinationEvents, ReadEachFieldFromWhereEventsPutsIt) {
  const auto registration =
      CoordinationEvents::registration(Events::read(Events::registerName("RR", "p2", "IOR:01")));
  EXPECT_EQ((Strings{"RR", "p2", "IOR:01"}),
            (Strings{registration.name, registration.platform, registration.reference}));
  // With the name alone, the two fields left out read as empty strings.
  const auto local = CoordinationEvents::registration(Events::read(Events::registerName("RR")));
  EXPECT_EQ((Strings{"RR", "", ""}), (Strings{local.name, local.platform, local.reference}));

  for (const std::string& text : {Events::incarnation("RR", "p2"), Events::missed("RR", "p2")}) {
    const auto registrant = CoordinationEvents::registrant(Events::read(text));
    EXPECT_EQ((Strings{"RR", "p2"}), (Strings{registrant.name, registrant.platform})) << text;
  }
  EXPECT_EQ("", CoordinationEvents::registrant(Events::read(Events::missed("RR", ""))).platform);

  EXPECT_EQ("uan:A:p:1", CoordinationEvents::membership(Events::read(Events::join("uan:A:p:1"))).member);
  EXPECT_EQ("uan:A:p:1", CoordinationEvents::membership(Events::read(Events::leave("uan:A:p:1"))).member);
  EXPECT_EQ("t-1", CoordinationEvents::token(Events::read(Events::lock("t-1"))));
  EXPECT_EQ("t-1", CoordinationEvents::token(Events::read(Events::unlock("t-1"))));
  EXPECT_EQ("", CoordinationEvents::token(Events::read(Events::lock())));
  EXPECT_EQ("conflict", CoordinationEvents::value(Events::read(Events::setResource("conflict"))));
}

TEST(CoordinationEvents, AnUpdateHasATokenOnlyInATokensForm) {
  // The token is judged by its form and not just by its place: t.1 is taken, while "not a token"
  // in the same fourth place leaves the token empty and the value still 7.
  const struct {
    std::string text;
    Strings fields;
  } cases[] = {
      {Events::update("limit", "7", "t.1"), {"limit", "7", "t.1"}},
      {Events::update("limit", "7"), {"limit", "7", ""}},
      // A fourth field of another form is an extra field, not a token.
      {"update|limit|7|not a token", {"limit", "7", ""}},
      {"update|limit", {"limit", "", ""}},
      {"update", {"", "", ""}},
  };
  for (const auto& c : cases) {
    const auto update = CoordinationEvents::update(Events::read(c.text));
    EXPECT_EQ(c.fields, (Strings{update.name, update.value, update.token})) << c.text;
  }
}

TEST(CoordinationEvents, ACheckAndAnAskKeepTheirMessageWhole) {
  // The message may hold any number of bars, so the four fields behind it have no fixed index from
  // the front: "order|A1|3" gives check|D|order|A1|3|parameters|S|SR|DR, and those fields can be
  // placed only by counting from the end.
  for (const std::string message : {"measure", "order|A1|3", "|", ""}) {
    const CheckRequest check =
        CoordinationEvents::check(Events::read(Events::check("D", message, "S", "SR", "DR")));
    EXPECT_EQ((Strings{"D", message, "parameters", "S", "SR", "DR"}),
              (Strings{check.receiver, check.message, check.parameters, check.sender, check.senderRole,
                       check.receiverRole}));
    // The caller does not pass "constraintType"; Events::ask puts it in front of the role.
    const auto ask =
        CoordinationEvents::ask(Events::read(Events::ask("R", message, "parameters", "SR", "DR")));
    EXPECT_EQ((Strings{"constraintType", "R", message, "parameters", "SR", "DR"}),
              (Strings{ask.constraintType, ask.role, ask.operation, ask.parameters, ask.senderRole,
                       ask.receiverRole}));
  }
  // A check too short for its fields reads "" where they are missing.
  const CheckRequest shortCheck = CoordinationEvents::check(Events::read("check|D"));
  EXPECT_EQ((Strings{"D", "", "", "", "", ""}),
            (Strings{shortCheck.receiver, shortCheck.message, shortCheck.parameters, shortCheck.sender,
                     shortCheck.senderRole, shortCheck.receiverRole}));
}

TEST(CoordinationEvents, AWelcomeHoldsTheIncarnationAndEveryWholePair) {
  // An answer starts with the incarnation instead of a keyword, so welcome takes the raw text and
  // not an event. A closing bar, as in "mode|", gives mode an empty value; without the bar mode is
  // dropped and limit is kept.
  const struct {
    std::string answer;
    std::string incarnation;
    Values values;
  } cases[] = {
      {"inc7", "inc7", {}},
      {"", "", {}},
      {"inc7|limit|7", "inc7", {{"limit", "7"}}},
      {"inc7|limit|7|mode|", "inc7", {{"limit", "7"}, {"mode", ""}}},
      // A name without its value is no pair.
      {"inc7|limit|7|mode", "inc7", {{"limit", "7"}}},
  };
  for (const auto& c : cases) {
    const auto welcome = CoordinationEvents::welcome(c.answer);
    EXPECT_EQ(c.incarnation, welcome.incarnation) << c.answer;
    EXPECT_EQ(c.values, welcome.values) << c.answer;
  }
}

}  // namespace
