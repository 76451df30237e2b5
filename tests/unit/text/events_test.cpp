#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Events.h"

using namespace tavrin;

namespace {

using Strings = std::vector<std::string>;

// Reads exactly count fields, even past the end, where a field is empty: ("join", 2) gives "join"
// and "". The result therefore doesn't tell how many fields the text had.
Strings fieldsOf(const std::string& text, std::size_t count) {
  const Events::Event event = Events::read(text);
  Strings fields;
  for (std::size_t i = 0; i < count; ++i) fields.push_back(event.field(i));
  return fields;
}

struct EventCase {
  // Used as the gtest case name, so it must be unique in the table and made of letters and digits.
  const char* name;
  std::string built;
  std::string text;
  Strings fields;  // as read back, keyword first
};

// Lets gtest show a failing case by name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << c.name; }

class EventText : public testing::TestWithParam<EventCase> {};

TEST_P(EventText, IsBuiltAndReadBackByPosition) {
  const EventCase& c = GetParam();
  EXPECT_EQ(c.text, c.built);
  const Events::Event event = Events::read(c.built);
  // The size needs its own check, because a missing last field also reads as empty:
  // "update|resource" and "update|resource|" would give the same three strings.
  EXPECT_EQ(c.fields.size(), event.size());
  EXPECT_EQ(c.fields, fieldsOf(c.built, c.fields.size()));
  EXPECT_TRUE(event.is(c.fields.front()));
}

// Built on first use: the keyword constants live in another unit, whose static
// initialisation may come after this one's.
std::vector<EventCase> eventCases() {
  return {
      {"Role", Events::role(), "role", {"role"}},
      {"Join", Events::join("uan:A:p:1"), "join|uan:A:p:1", {"join", "uan:A:p:1"}},
      {"Leave", Events::leave("uan:A:p:1"), "leave|uan:A:p:1", {"leave", "uan:A:p:1"}},
      {"RegisterRepresentative",
       Events::registerName("HelloWorldPrinterRRFDM"),
       "register|HelloWorldPrinterRRFDM",
       {"register", "HelloWorldPrinterRRFDM"}},
      {"RegisterRepresentativeOfAnotherPlatform",
       Events::registerName("MeterRRFDM", "meter2", "IOR:0123"),
       "register|MeterRRFDM|meter2|IOR:0123",
       {"register", "MeterRRFDM", "meter2", "IOR:0123"}},
      {"IncarnationOfAnotherPlatformsRepresentative",
       Events::incarnation("MeterRRFDM", "meter2"),
       "incarnation|MeterRRFDM|meter2",
       {"incarnation", "MeterRRFDM", "meter2"}},
      {"Missed", Events::missed("uan:CRFDM:p:1", ""), "missed|uan:CRFDM:p:1", {"missed", "uan:CRFDM:p:1"}},
      {"Lock", Events::lock(), "lock", {"lock"}},
      {"Unlock", Events::unlock(), "unlock", {"unlock"}},
      {"Update", Events::update("weather", "good"), "update|weather|good", {"update", "weather", "good"}},
      {"UpdateWithEmptyValue",
       Events::update("resource", ""),
       "update|resource|",
       {"update", "resource", ""}},
      {"Check",
       Events::check("D", "M", "S", "R", "Q"),
       "check|D|M|parameters|S|R|Q",
       {"check", "D", "M", "parameters", "S", "R", "Q"}},
      {"CheckFromInternalSender",
       Events::check("D", "M", "", "", "Q"),
       "check|D|M|parameters|||Q",
       {"check", "D", "M", "parameters", "", "", "Q"}},
      {"Ask",
       Events::ask("R", "M", "parameters", "R", "Q"),
       "ask|constraintType|R|M|parameters|R|Q",
       {"ask", "constraintType", "R", "M", "parameters", "R", "Q"}},
      {"SetQoSLevel", Events::setQoSLevel("high"), "setQoSLevel|high", {"setQoSLevel", "high"}},
      {"SetResource", Events::setResource("conflict"), "setResource|conflict", {"setResource", "conflict"}},
      {"SetWeather", Events::setWeather("good"), "setWeather|good", {"setWeather", "good"}},
      // The message of a check or an ask is read whole, bars and all.
      {"CheckOfMessageWithBar",
       Events::check("D", "setWeather|good", "S", "R", "Q"),
       "check|D|setWeather|good|parameters|S|R|Q",
       {"check", "D", "setWeather|good", "parameters", "S", "R", "Q"}},
      {"AskOfMessageWithBar",
       Events::ask("R", "setWeather|good", "parameters", "R", "Q"),
       "ask|constraintType|R|setWeather|good|parameters|R|Q",
       {"ask", "constraintType", "R", "setWeather|good", "parameters", "R", "Q"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EventText, testing::ValuesIn(eventCases()),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(EventRead, MissingFieldsReadEmpty) {
  EXPECT_EQ((Strings{"join", ""}), fieldsOf("join", 2));
  EXPECT_EQ((Strings{"setResource", ""}), fieldsOf("setResource", 2));
  EXPECT_EQ((Strings{"", ""}), fieldsOf("", 2));
  // The text has two fields, 0 and 1; an index far beyond them is still allowed and reads as
  // empty.
  EXPECT_EQ("", Events::read("check|D").field(100));
}

// The first field must equal the keyword exactly, so a longer word that starts with it doesn't
// match, while fields after a bar make no difference.
TEST(EventRead, KeywordsCompareWholeAndCaseSensitive) {
  EXPECT_TRUE(Events::read("lock").is("lock"));
  EXPECT_FALSE(Events::read("Lock").is("lock"));
  EXPECT_FALSE(Events::read("lock ").is("lock"));
  EXPECT_FALSE(Events::read("locked").is("lock"));
  EXPECT_TRUE(Events::read("unlock|extra").is("unlock"));
}

// A check is read around its message: the receiver is the field after the
// keyword, the last four are the word "parameters", the sender and the two
// roles, and the message is all that stands between, whatever bars it holds.
struct CheckCase {
  const char* name;
  std::string message;
  std::string sender = "uan:HelloWorldSender:first:1";
  std::string senderRole = "HelloWorldSenderType1Role";
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckRead : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckRead, GivesTheMessageWholeAndTheFieldsAfterItFromTheEnd) {
  const CheckCase& c = GetParam();
  const std::string text = Events::check("uan:HelloWorldPrinter:second:1", c.message, c.sender, c.senderRole,
                                         "HelloWorldPrinterRole");
  const Strings fields{"check",      "uan:HelloWorldPrinter:second:1", c.message, "parameters", c.sender,
                       c.senderRole, "HelloWorldPrinterRole"};
  const auto readsAsTheFields = [&](const Events::Event& event) {
    ASSERT_EQ(fields.size(), event.size());
    for (std::size_t i = 0; i <= fields.size(); ++i)
      EXPECT_EQ(i < fields.size() ? fields[i] : "", event.field(i)) << "field " << i;
  };
  readsAsTheFields(Events::read(text));
  Events::Event consumed = Events::read(std::string(text));
  readsAsTheFields(consumed);
  EXPECT_EQ(c.message, consumed.take(2));
}

std::vector<CheckCase> checkCases() {
  return {
      {"WithoutBar", "printHelloWorld"},
      {"Empty", ""},
      {"OnlyABar", "|"},
      {"OnlyBars", "|||"},
      {"EndsWithABar", "order|"},
      {"StartsWithABar", "|order"},
      {"Order", "order|A1|3"},
      {"SetWeather", "setWeather|good"},
      {"HoldsTheWordParameters", "a|parameters|b"},
      {"LooksLikeACheck", "check|D|M|parameters|S|R|Q"},
      {"FromAnInternalSender", "order|A1|3", "", ""},
      {"EmptyWithoutSenderOrRole", "", "", ""},
      {"BarsWithoutSenderOrRole", "||", "", ""},
      {"Large", std::string(65536, '7') + "|" + std::string(65535, '8') + "|"},
  };
}

INSTANTIATE_TEST_SUITE_P(Messages, CheckRead, testing::ValuesIn(checkCases()),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.name);
                         });

// A check or an ask with too few fields to hold its message and the fields
// after it is read by position, a missing field as "".
TEST(CheckRead, ShortEventsReadByPosition) {
  EXPECT_EQ((Strings{"check", "", "", "", "", "", ""}), fieldsOf("check", 7));
  EXPECT_EQ((Strings{"check", "D", "", "", "", "", ""}), fieldsOf("check|D", 7));
  EXPECT_EQ((Strings{"check", "D", "a", "b", "", "", ""}), fieldsOf("check|D|a|b", 7));
  EXPECT_EQ((Strings{"check", "D", "M", "parameters", "S", "R", ""}),
            fieldsOf("check|D|M|parameters|S|R", 7));
  EXPECT_EQ((Strings{"ask", "constraintType", "R", "M", "parameters", "S", ""}),
            fieldsOf("ask|constraintType|R|M|parameters|S", 7));
  EXPECT_EQ(6u, Events::read("check|D|a|b|c|d").size());
}

// An ask is read the same way: the constraint type and the role come first,
// the parameters and the two roles last.
TEST(AskRead, GivesTheOperationWholeAndTheFieldsAfterItFromTheEnd) {
  for (const std::string operation : {"printHelloWorld", "", "|", "order|A1|3", "setWeather|good|", "|a|b"}) {
    const std::string text = Events::ask("HelloWorldSenderType1Role", operation, "parameters",
                                         "HelloWorldSenderType1Role", "HelloWorldPrinterRole");
    EXPECT_EQ((Strings{"ask", "constraintType", "HelloWorldSenderType1Role", operation, "parameters",
                       "HelloWorldSenderType1Role", "HelloWorldPrinterRole", ""}),
              fieldsOf(text, 8))
        << operation;
    EXPECT_EQ(operation, Events::read(std::string(text)).take(3)) << operation;
  }
}

// Only a check and an ask hold a message: every other event is split at
// every bar.
TEST(EventRead, OtherEventsSplitAtEveryBar) {
  EXPECT_EQ((Strings{"update", "weather", "good", "x", "y", "z", "w", "v"}),
            fieldsOf("update|weather|good|x|y|z|w|v", 8));
  EXPECT_EQ((Strings{"Check", "D", "a", "b", "parameters", "S", "R", "Q"}),
            fieldsOf("Check|D|a|b|parameters|S|R|Q", 8));
}

struct TaggedCase {
  const char* name;
  std::string text;
  std::string senderRole;
  std::string message;
};

// gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace of
// TaggedCase.
void PrintTo(const TaggedCase& c, std::ostream* out) { *out << c.name; }

class TaggedMessage : public testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedMessage, SplitsAtTheFirstBarOnly) {
  const TaggedCase& c = GetParam();
  // For "R|setWeather|good" the role is "R" and the message "setWeather|good", with its own bar
  // intact.
  const Events::Tagged tagged = Events::readTagged(c.text);
  EXPECT_EQ(c.senderRole, tagged.senderRole);
  EXPECT_EQ(c.message, tagged.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaggedMessage,
    testing::Values(TaggedCase{"RoleAndMessageWithBars", Events::tagged("R", "setWeather|good"), "R",
                               "setWeather|good"},
                    TaggedCase{"NoRole", Events::tagged("", "start"), "", "start"},
                    TaggedCase{"RoleOnly", Events::tagged("R", ""), "R", ""},
                    TaggedCase{"WithoutBarIsAllMessage", "printHelloWorld", "", "printHelloWorld"},
                    TaggedCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<TaggedCase>& info) { return std::string(info.param.name); });

// The leading bar marks the empty role. Without it, a message such as "setWeather|good" would be
// read back as role "setWeather" and message "good".
TEST(TaggedMessageText, PutsTheBarInEvenWithoutRole) {
  EXPECT_EQ("|start", Events::tagged("", "start"));
  EXPECT_EQ("HelloWorldSenderType1Role|printHelloWorld",
            Events::tagged("HelloWorldSenderType1Role", "printHelloWorld"));
}

// A check's answer refuses its message only when it is the verdict; every
// other answer, the samples' "" and a propagation's "refused" among them,
// lets the message through.
TEST(CheckVerdict, OnlyTheRefusalVerdictRefuses) {
  EXPECT_EQ("refuse", Events::refuse());
  EXPECT_EQ("refuse|over the limit", Events::refuse("over the limit"));
  EXPECT_EQ(std::optional<std::string>(""), Events::refusal(Events::refuse()));
  EXPECT_EQ(std::optional<std::string>("over|the limit"), Events::refusal(Events::refuse("over|the limit")));
  EXPECT_EQ(std::optional<std::string>(""), Events::refusal("refuse|"));
  for (const std::string passes :
       {"", "refused", "refuses|x", "Refuse", " refuse", "role", "HelloWorldPrinterRole"})
    EXPECT_EQ(std::nullopt, Events::refusal(passes)) << passes;
}

// A text of length characters: the digits over and over, as the ping sends.
std::string digits(std::size_t length) {
  // digits(12) is "012345678901". As neighbouring characters differ, text shifted by a place or
  // two doesn't compare equal.
  std::string text(length, '0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

// Reading a text the caller is done with gives the fields of reading it
// borrowed, whatever the longest field is and wherever it stands.
TEST(EventReadOfConsumedText, GivesTheFieldsOfABorrowedRead) {
  const std::string big = digits(65536);
  const std::string texts[] = {
      "",
      "|",
      "||",
      "lock",
      "a||b",
      "update|resource|",
      "|start",
      "x|",
      Events::check("uan:PongActor:localhost:1", big, "uan:PingActor:pinger:1", "PingRole", "PongRole"),
      Events::check("D", big + "|" + big.substr(7), "S", "R", "Q"),
      Events::check("D", "|" + big, "S", "R", "Q"),
      Events::ask("R", big + "||", "parameters", "R", "Q"),
      "check|" + big + "|a|b",
      big + "|" + big,
      "short|" + big,
  };
  for (const std::string& text : texts) {
    const Events::Event expected = Events::read(text);
    const Events::Event read = Events::read(std::string(text));
    ASSERT_EQ(expected.size(), read.size()) << text.substr(0, 40);
    for (std::size_t i = 0; i <= expected.size(); ++i)
      EXPECT_EQ(expected.field(i), read.field(i)) << text.substr(0, 40) << " field " << i;
  }
}

// The message inside a check is not copied out of it, bars or none: its
// field keeps the check's own buffer, and the "ask" built around it keeps
// that buffer too.
void keepsTheBuffer(const std::string& message) {
  std::string check =
      Events::check("uan:PongActor:localhost:1", message, "uan:PingActor:pinger:1", "PingRole", "PongRole");
  const char* const buffer = check.data();
  Events::Event event = Events::read(std::move(check));
  std::string operation = event.take(2);
  EXPECT_EQ(message, operation);
  EXPECT_EQ(buffer, operation.data());

  const std::string ask = Events::ask("PingRole", std::move(operation), "parameters", "PingRole", "PongRole");
  EXPECT_EQ(Events::ask("PingRole", message, "parameters", "PingRole", "PongRole"), ask);
  EXPECT_EQ("ask|constraintType|PingRole|" + message + "|parameters|PingRole|PongRole", ask);
  EXPECT_EQ(buffer, ask.data());
}

TEST(EventReadOfConsumedText, TheMessageKeepsTheEventsBuffer) {
  for (const std::string& message : {digits(65536), digits(30000) + "|" + digits(30000) + "|"}) {
    SCOPED_TRACE(message.size());
    keepsTheBuffer(message);
  }
}

// An operation without room for the other fields gets a buffer of its own:
// the text is the same.
TEST(EventAsk, AroundAnOperationWithoutRoomIsTheSameText) {
  for (const std::string& operation : {std::string(), std::string("M"), digits(1000)}) {
    // A copy, so that operation is still intact for the expected text; shrinking asks for spare
    // capacity to be dropped.
    std::string tight = operation;
    tight.shrink_to_fit();
    EXPECT_EQ(Events::ask("R", operation, "parameters", "S", "Q"),
              Events::ask("R", std::move(tight), "parameters", "S", "Q"));
  }
}

}  // namespace
