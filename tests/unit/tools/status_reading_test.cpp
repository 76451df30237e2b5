/*
 * Checks that StatusReading turns the indented text of a status report into JSON. Two blanks mark
 * a section, four an entry in it and six a detail of that entry, and the tests look up the results
 * by section name. Most expected values are whole JSON objects or arrays, so a surplus key fails
 * as surely as a missing one. One test feeds the output of StatusReport::listed back through
 * StatusReading::names, which ties the reader to the writer's own way of shortening lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StatusReading.h"
#include "StatusReport.h"

using namespace tavrin;
using nlohmann::json;

namespace {

// A report laid out as StatusReport writes one, with every kind of entry.
const char* const kReport =
    "Platform second\n"
    "  version: 1.0.0\n"
    "  uptime: 0d 01:02:03\n"
    "  settings:\n"
    "    MODE FDM\n"
    "    # TLS_CA_FILE is not set\n"
    "  actors: 3\n"
    "    uan:CRFDM:second:1  role: none\n"
    "    HelloWorldPrinterRole  role: none\n"
    "    uan:HelloWorldPrinter:second:1  role: HelloWorldPrinterRole\n"
    "  roles:\n"
    "    HelloWorldPrinterRole\n"
    "      members: uan:HelloWorldPrinter:second:1, uan:HelloWorldPrinter:printer2:1\n"
    "      incarnation: d247ddded031bd6d\n"
    "      representatives: HelloWorldPrinterRRFDM, HelloWorldPrinterRRFDM@printer2\n"
    "      state: qosLevel=high\n"
    "      repairs owed: HelloWorldPrinterRRFDM@printer2 (qosLevel)\n"
    "    BusyRole\n"
    "      busy: a propagation holds the role\n"
    "  representatives:\n"
    "    uan:CRFDM:second:1  of the Coordinator, incarnation 12234a9d2e10c6c4\n"
    "      lock: held by an owner, propagation digest 0a1b2c3d, lease left 59000 ms\n"
    "      state: none received\n"
    "    HelloWorldPrinterRRFDM  of the role HelloWorldPrinterRole\n"
    "      lock: held by an ask\n"
    "      state: qosLevel=high, weather=fine\n"
    "  coordinator: none on this platform\n"
    "  counters:\n"
    "    messages sent, remote: 4\n"
    "    propagations: 1, 0.001 s in all\n";

TEST(StatusReading, ReadsEveryPartOfAReport) {
  const json status = StatusReading::of(kReport);
  EXPECT_EQ(status["reportedName"], "second");
  EXPECT_EQ(status["version"], "1.0.0");
  EXPECT_EQ(status["uptime"], "0d 01:02:03");
  // Braces around plain strings make a JSON array; nlohmann builds an object only when each
  // element is itself a pair that starts with a string. The commented setting is kept as a line
  // like the others.
  EXPECT_EQ(status["settings"], json({"MODE FDM", "# TLS_CA_FILE is not set"}));
  // Indexing a const json array past its end is undefined, so the size is asserted before an entry
  // is read.
  ASSERT_EQ(status["actors"].size(), 3u);
  // The word none after role: becomes null, so it can't be mistaken for a role of that name.
  EXPECT_EQ(status["actors"][0], json({{"uan", "uan:CRFDM:second:1"}, {"role", nullptr}}));
  EXPECT_EQ(status["actors"][2],
            json({{"uan", "uan:HelloWorldPrinter:second:1"}, {"role", "HelloWorldPrinterRole"}}));

  ASSERT_EQ(status["roles"].size(), 2u);
  const json& role = status["roles"][0];
  EXPECT_EQ(role["uan"], "HelloWorldPrinterRole");
  // The entry has no busy line; the reader fills in false itself.
  EXPECT_EQ(role["busy"], false);
  EXPECT_EQ(role["members"], json({"uan:HelloWorldPrinter:second:1", "uan:HelloWorldPrinter:printer2:1"}));
  EXPECT_EQ(role["incarnation"], "d247ddded031bd6d");
  EXPECT_EQ(role["representatives"], json({"HelloWorldPrinterRRFDM", "HelloWorldPrinterRRFDM@printer2"}));
  EXPECT_EQ(role["state"], json({{"qosLevel", "high"}}));
  // Maps a representative to an array of state names, which stays an array when a single name is
  // owed.
  EXPECT_EQ(role["repairsOwed"], json({{"HelloWorldPrinterRRFDM@printer2", {"qosLevel"}}}));
  // A busy role carries these two keys and no empty members or state, so a user of the JSON must
  // look at busy first.
  EXPECT_EQ(status["roles"][1], json({{"uan", "BusyRole"}, {"busy", true}}));

  ASSERT_EQ(status["representatives"].size(), 2u);
  // The lease is a number, cut out of "lease left 59000 ms", while the digest stays text. "none
  // received" gives an empty object rather than null.
  EXPECT_EQ(status["representatives"][0],
            json({{"uan", "uan:CRFDM:second:1"},
                  {"of", "coordinator"},
                  {"incarnation", "12234a9d2e10c6c4"},
                  {"lock", {{"holder", "owner"}, {"propagation", "0a1b2c3d"}, {"leaseLeftMs", 59000}}},
                  {"state", json::object()}}));
  // The role key appears when the entry is of a role, and incarnation is left out when the line
  // names none. A lock held by an ask has a holder and nothing more.
  EXPECT_EQ(status["representatives"][1], json({{"uan", "HelloWorldPrinterRRFDM"},
                                                {"of", "role"},
                                                {"role", "HelloWorldPrinterRole"},
                                                {"lock", {{"holder", "ask"}}},
                                                {"state", {{"qosLevel", "high"}, {"weather", "fine"}}}}));

  EXPECT_TRUE(status["coordinator"].is_null());
  // The counter's name has a comma in it, so the name runs up to the colon. A plain whole number
  // such as 4 becomes a JSON number; the value below has more to it and stays text.
  EXPECT_EQ(status["counters"]["messages sent, remote"], 4);
  EXPECT_EQ(status["counters"]["propagations"], "1, 0.001 s in all");
}

// A section whose one entry is none must give an empty array, not an entry called none. The
// coordinator is a single object with the same kinds of detail as a role.
TEST(StatusReading, ReadsTheCoordinatorAndEmptySections) {
  const json status = StatusReading::of(
      "Platform first\n"
      "  roles:\n"
      "    none\n"
      "  representatives:\n"
      "    none\n"
      "  coordinator:\n"
      "    Coordinator\n"
      "      incarnation: 12234a9d2e10c6c4\n"
      "      representatives: uan:CRFDM:first:1, uan:CRFDM:second:1\n"
      "      state: resource=conflict\n"
      "      repairs owed: uan:CRFDM:third:1 (resource, weather); uan:CRFDM:fourth:1 (resource)\n");
  EXPECT_EQ(status["roles"], json::array());
  EXPECT_EQ(status["representatives"], json::array());
  const json& coordinator = status["coordinator"];
  EXPECT_EQ(coordinator["uan"], "Coordinator");
  EXPECT_EQ(coordinator["representatives"], json({"uan:CRFDM:first:1", "uan:CRFDM:second:1"}));
  EXPECT_EQ(coordinator["state"], json({{"resource", "conflict"}}));
  // Semicolons part the representatives and commas part the names inside the brackets: "third:1
  // (resource, weather); fourth:1 (resource)" gives two keys, with two names and one.
  EXPECT_EQ(coordinator["repairsOwed"],
            json({{"uan:CRFDM:third:1", {"resource", "weather"}}, {"uan:CRFDM:fourth:1", {"resource"}}}));
}

TEST(StatusReading, ReadsBackTheListsTheReportCutsShort) {
  std::vector<std::string> names;
  // Two names more than the report lists, so that exactly 2 are left over for the count below.
  for (std::size_t i = 0; i < StatusReport::kMostListed + 2; ++i)
    names.push_back("uan:A:p:" + std::to_string(i));
  // Starts at a value no count can have, which shows that names() sets it.
  long long more = -1;
  const json listed = StatusReading::names(StatusReport::listed(names), more);
  ASSERT_EQ(listed.size(), StatusReport::kMostListed);
  EXPECT_EQ(listed.front(), names.front());
  EXPECT_EQ(listed.back(), names[StatusReport::kMostListed - 1]);
  EXPECT_EQ(more, 2);

  EXPECT_EQ(StatusReading::names(StatusReport::listed({}), more), json::array());
  // The count was 2 after the long list, so this also shows that it is reset when nothing was cut.
  EXPECT_EQ(more, 0);
  EXPECT_EQ(StatusReading::names(StatusReport::listed({"one"}), more), json({"one"}));
}

// Unknown parts are skipped at two levels: a whole section with its nested lines, and a single
// detail inside a known entry. What follows each of them, the representatives section and the
// state line, must still be read.
TEST(StatusReading, PassesOverWhatALaterBuildAdds) {
  const json status = StatusReading::of(
      "Platform later\n"
      "  version: 9.0.0\n"
      "  gadgets:\n"
      "    sprocket: 3\n"
      "      deeper: yes\n"
      "  representatives:\n"
      "    R  of the role Role\n"
      "      lock: free\n"
      "      colour: blue\n"
      "      state: none received\n");
  EXPECT_EQ(status["version"], "9.0.0");
  EXPECT_FALSE(status.contains("gadgets"));
  ASSERT_EQ(status["representatives"].size(), 1u);
  // A free lock is still an object with a holder, here the text none, so the holder can be read
  // the same way in each case.
  EXPECT_EQ(status["representatives"][0]["lock"], json({{"holder", "none"}}));
  EXPECT_EQ(status["representatives"][0]["state"], json::object());
  EXPECT_FALSE(status["representatives"][0].contains("colour"));
}

}  // namespace
