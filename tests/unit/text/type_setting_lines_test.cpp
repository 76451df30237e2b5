/*
 * Checks how PropertyReader sorts the lines of a properties file into type settings, remarks and
 * actors. Each table row holds the contents of one file and what should come of it; a
 * parameterised test writes the contents to a temporary file, has a fresh reader read it and
 * compares the three results with the row. A smaller test hands single keys straight to
 * typeSettingProblem, without any file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PropertyReader.h"

using namespace tavrin;

namespace {

// (type, setting, value, line) of one type setting the reader kept.
using Kept = std::tuple<std::string, std::string, std::string, int>;
// (line, start of the text) of one remark.
using Said = std::pair<int, std::string>;

// One row of the table. The name ends up in both the test's name and the temporary file's name;
// actors defaults to empty, so a row without an ACTORS key can leave it out.
struct TypeSettingCase {
  const char* name;
  const char* contents;
  std::vector<Kept> kept;
  std::vector<Said> remarks;
  std::vector<std::string> actors = {};
};

// gtest finds this operator when it prints a parameter; without it a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const TypeSettingCase& c) { return out << c.name; }

// Must stay above kCases, whose rows append it while they are built: objects in one source file
// are initialised in the order of their definitions.
const std::string kNoForm = "is no type setting: its form is <TypeName>.<setting>";

// Every file names a coordinator representative, so that the only remarks
// are the lines'.
const TypeSettingCase kCases[] = {
    {"GoodLines",
     "COORDINATOR_REPRESENTATIVE CRFDM\nGateway.rateLimit 5\nGateway.burst_2 10\nMeter.unit kWh\n",
     {{"Gateway", "rateLimit", "5", 2}, {"Gateway", "burst_2", "10", 3}, {"Meter", "unit", "kWh", 4}},
     {}},
    {"AValueWithBlanksIsTheRestOfTheLine",
     "COORDINATOR_REPRESENTATIVE CRFDM\n  Greeter.greeting \t Hello,   world  \r\nGreeter.mark a # b\n",
     {{"Greeter", "greeting", "Hello,   world", 2}, {"Greeter", "mark", "a # b", 3}},
     {}},
    {"ABadNameIsRemarkedAndIgnored",
     "COORDINATOR_REPRESENTATIVE CRFDM\nGateway.rate-limit 5\nGateway. 5\n.rate 5\n1Gateway.rate 5\n"
     "Gateway.rate.limit 5\nGa:teway.rate 5\n",
     {},
     {{2, "\"Gateway.rate-limit\" " + kNoForm},
      {3, "\"Gateway.\" " + kNoForm},
      {4, "\".rate\" " + kNoForm},
      {5, "\"1Gateway.rate\" " + kNoForm},
      {6, "\"Gateway.rate.limit\" " + kNoForm},
      {7, "\"Ga:teway.rate\" " + kNoForm}}},
    {"ARepeatedLineWinsWithARemark",
     "COORDINATOR_REPRESENTATIVE CRFDM\nGateway.rateLimit 5\nMeter.unit W\nGateway.rateLimit 7\n",
     {{"Meter", "unit", "W", 3}, {"Gateway", "rateLimit", "7", 4}},
     {{4, "Gateway.rateLimit is given again, after line 2: this line's value \"7\" is the one in effect"}}},
    {"NoValueOnItsLine",
     "COORDINATOR_REPRESENTATIVE CRFDM\nGateway.rateLimit\n5\n",
     {},
     {{2, "the type setting Gateway.rateLimit has no value on its line and is ignored"},
      {3, "the key \"5\" has no value and is ignored"}}},
    {"AnAssignmentIsNotRead",
     "COORDINATOR_REPRESENTATIVE CRFDM\nGateway.rateLimit=5\n",
     {},
     {{2, "\"Gateway.rateLimit=5\" is not read"}}},
    {"BesideThePlatformsKeys",
     "COORDINATOR_REPRESENTATIVE CRFDM\n# Gateway.rateLimit 1\nACTORS Gateway\nGateway.rateLimit 5\nRATE 5\n",
     {{"Gateway", "rateLimit", "5", 4}},
     {{5, "unknown key \"RATE\"; it and its value \"5\" are ignored"}},
     {"Gateway"}},
    {"AValueOnTheLineAfterItsKeyIsAValue",
     "COORDINATOR_REPRESENTATIVE CRFDM\nACTORS\nGateway.rateLimit 5\n",
     {},
     {{3, "the key \"5\" has no value and is ignored"}},
     {"Gateway.rateLimit"}},
};

class TypeSettingLines : public testing::TestWithParam<TypeSettingCase> {};

TEST_P(TypeSettingLines, AreKeptInOrderWithRemarksOnTheirLines) {
  const TypeSettingCase& c = GetParam();
  // The process id and the row's name keep test processes that run side by side from writing to
  // the same file.
  const std::string path = testing::TempDir() + "tavrin_type_settings_" + std::to_string(getpid()) + "_" +
                           std::string(c.name) + ".properties";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(path) << c.contents;
  PropertyReader reader;
  ASSERT_TRUE(reader.readFile(path));
  std::remove(path.c_str());
  std::vector<Kept> kept;
  for (const PropertyReader::TypeSetting& setting : reader.typeSettings())
    kept.emplace_back(setting.type, setting.name, setting.value, setting.line);
  EXPECT_EQ(c.kept, kept);
  std::vector<Said> said;
  for (const PropertyReader::Remark& remark : reader.remarks()) {
    // A remark that begins with one of the row's texts is cut to that text, so the rows needn't
    // repeat its whole wording. One that matches none stays whole and shows up in the failure
    // message.
    std::string start = remark.text;
    for (const Said& expected : c.remarks)
      if (remark.text.compare(0, expected.second.size(), expected.second) == 0) start = expected.second;
    said.emplace_back(remark.line, start);
  }
  EXPECT_EQ(c.remarks, said);
  std::vector<std::string> actors;
  reader.getActors(actors);
  EXPECT_EQ(c.actors, actors);
  // The platform's settings list platform keys only.
  for (const std::string& line : reader.settings())
    EXPECT_EQ(std::string::npos, line.substr(0, line.find(' ')).find('.')) << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeSettingLines, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TypeSettingCase>& info) {
                           // gtest takes letters, digits and underscores here and wants no
                           // duplicates, so row names must keep to that.
                           return std::string(info.param.name);
                         });

// An empty answer means the key is good; for a bad key any text will do.
TEST(TypeSettingKey, NamesTheFormWhenItIsWrong) {
  EXPECT_EQ("", PropertyReader::typeSettingProblem("Gateway.rateLimit"));
  EXPECT_EQ("", PropertyReader::typeSettingProblem("g_1.x_2"));
  EXPECT_NE("", PropertyReader::typeSettingProblem("Gateway"));
  // An underscore is refused at the start of the type name, though g_1 above shows it is fine
  // further in.
  EXPECT_NE("", PropertyReader::typeSettingProblem("_Gateway.x"));
  // With Gateway in front, 65 characters after the dot are refused and 64 pass, which pins the
  // limit from both sides.
  EXPECT_NE("", PropertyReader::typeSettingProblem("Gateway." + std::string(65, 'x')));
  EXPECT_EQ("", PropertyReader::typeSettingProblem("Gateway." + std::string(64, 'x')));
}

}  // namespace
