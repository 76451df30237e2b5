#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Events.h"

namespace {

using Strings = std::vector<std::string>;

Strings fieldsOf(const std::string& text, std::size_t count) {
  const Events::Event event = Events::read(text);
  Strings fields;
  for (std::size_t i = 0; i < count; ++i) fields.push_back(event.field(i));
  return fields;
}

struct EventCase {
  const char* name;
  std::string built;
  std::string text;
  Strings fields;  // as read back, keyword first
};

std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << c.name; }

class EventText : public testing::TestWithParam<EventCase> {};

TEST_P(EventText, IsBuiltAndReadBackByPosition) {
  const EventCase& c = GetParam();
  EXPECT_EQ(c.text, c.built);
  const Events::Event event = Events::read(c.built);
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
      {"RegisterRepresentative", Events::registerName("HelloWorldPrinterRRFDM"),
       "register|HelloWorldPrinterRRFDM", {"register", "HelloWorldPrinterRRFDM"}},
      {"RegisterRepresentativeOfAnotherPlatform",
       Events::registerName("MeterRRFDM", "meter2", "IOR:0123"), "register|MeterRRFDM|meter2|IOR:0123",
       {"register", "MeterRRFDM", "meter2", "IOR:0123"}},
      {"IncarnationOfAnotherPlatformsRepresentative", Events::incarnation("MeterRRFDM", "meter2"),
       "incarnation|MeterRRFDM|meter2", {"incarnation", "MeterRRFDM", "meter2"}},
      {"Missed", Events::missed("uan:CRFDM:p:1", ""), "missed|uan:CRFDM:p:1", {"missed", "uan:CRFDM:p:1"}},
      {"Lock", Events::lock(), "lock", {"lock"}},
      {"Unlock", Events::unlock(), "unlock", {"unlock"}},
      {"Update", Events::update("weather", "good"), "update|weather|good",
       {"update", "weather", "good"}},
      {"UpdateWithEmptyValue", Events::update("resource", ""), "update|resource|",
       {"update", "resource", ""}},
      {"Check", Events::check("D", "M", "S", "R", "Q"), "check|D|M|parameters|S|R|Q",
       {"check", "D", "M", "parameters", "S", "R", "Q"}},
      {"CheckFromInternalSender", Events::check("D", "M", "", "", "Q"), "check|D|M|parameters|||Q",
       {"check", "D", "M", "parameters", "", "", "Q"}},
      {"Ask", Events::ask("R", "M", "parameters", "R", "Q"), "ask|constraintType|R|M|parameters|R|Q",
       {"ask", "constraintType", "R", "M", "parameters", "R", "Q"}},
      {"SetQoSLevel", Events::setQoSLevel("high"), "setQoSLevel|high", {"setQoSLevel", "high"}},
      {"SetResource", Events::setResource("conflict"), "setResource|conflict",
       {"setResource", "conflict"}},
      {"SetWeather", Events::setWeather("good"), "setWeather|good", {"setWeather", "good"}},
      // A message holding "|" moves every later field one place per bar.
      {"CheckOfMessageWithBar", Events::check("D", "setWeather|good", "S", "R", "Q"),
       "check|D|setWeather|good|parameters|S|R|Q",
       {"check", "D", "setWeather", "good", "parameters", "S", "R", "Q"}},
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
  EXPECT_EQ("", Events::read("check|D").field(100));
}

TEST(EventRead, KeywordsCompareWholeAndCaseSensitive) {
  EXPECT_TRUE(Events::read("lock").is("lock"));
  EXPECT_FALSE(Events::read("Lock").is("lock"));
  EXPECT_FALSE(Events::read("lock ").is("lock"));
  EXPECT_FALSE(Events::read("locked").is("lock"));
  EXPECT_TRUE(Events::read("unlock|extra").is("unlock"));
}

struct TaggedCase {
  const char* name;
  std::string text;
  std::string senderRole;
  std::string message;
};

void PrintTo(const TaggedCase& c, std::ostream* out) { *out << c.name; }

class TaggedMessage : public testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedMessage, SplitsAtTheFirstBarOnly) {
  const TaggedCase& c = GetParam();
  const Events::Tagged tagged = Events::readTagged(c.text);
  EXPECT_EQ(c.senderRole, tagged.senderRole);
  EXPECT_EQ(c.message, tagged.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaggedMessage,
    testing::Values(
        TaggedCase{"RoleAndMessageWithBars", Events::tagged("R", "setWeather|good"), "R",
                   "setWeather|good"},
        TaggedCase{"NoRole", Events::tagged("", "start"), "", "start"},
        TaggedCase{"RoleOnly", Events::tagged("R", ""), "R", ""},
        TaggedCase{"WithoutBarIsAllMessage", "printHelloWorld", "", "printHelloWorld"},
        TaggedCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<TaggedCase>& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(std::optional<std::string>("over|the limit"),
            Events::refusal(Events::refuse("over|the limit")));
  EXPECT_EQ(std::optional<std::string>(""), Events::refusal("refuse|"));
  for (const std::string passes : {"", "refused", "refuses|x", "Refuse", " refuse", "role",
                                   "HelloWorldPrinterRole"})
    EXPECT_EQ(std::nullopt, Events::refusal(passes)) << passes;
}

}  // namespace
