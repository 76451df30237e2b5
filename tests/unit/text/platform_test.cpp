/*
 * Checks how a properties file becomes platform settings, and the text and naming helpers around
 * it. Most tests are driven by tables: a case supplies file contents, a TemporaryFile puts them on
 * disk, a PropertyReader reads them, and the getters, remarks or settings listing are compared
 * with what the case expects. Each table is fed to its fixture by an INSTANTIATE_TEST_SUITE_P,
 * which takes the test's name from the case. The later tests call Utility and PlatformSettings
 * directly, without a file, and the last one looks at the shared OrvelPlatform instance in its
 * default state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "OrvelPlatform.h"
#include "PlatformSettings.h"
#include "PropertyReader.h"
#include "RecordingActor.h"
#include "Utility.h"

using namespace tavrin;

namespace {

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- properties

// What a reader reports after readFile.
struct Configuration {
  // The initial values are what a reader reports before any key is applied. Cases start from them
  // and state only their differences, so a default changed in PropertyReader has to change here as
  // well.
  bool opened = true;
  // The cases below give 0 for FDM, 1 for PDM, 2 for FCM and -1 for a word that is none of these.
  int mode = 0;
  std::string platform = "localhost";
  std::string namingService;
  std::string coordinatorRepresentative;
  bool createCoordinator = false;
  Strings roles;
  Strings roleRepresentatives;
  Strings actors;
  int callTimeoutMs = 5000;
  // Twice the default call timeout, 2 x 5000, which is the same rule that the call timeout cases
  // check with other numbers.
  int lockLeaseMs = 10000;
  int coordinationRetryMs = 1000;
  int representativeDropMs = 60000;
};

// Gathers the getters' answers into one plain value, so that a test can compare a whole
// configuration at once. The result of readFile is passed in because it is known only where the
// file was read.
Configuration observe(const PropertyReader& reader, bool opened) {
  Configuration seen;
  seen.opened = opened;
  seen.mode = reader.getMode();
  seen.platform = reader.getPlatformName();
  seen.namingService = reader.getNamingService();
  seen.coordinatorRepresentative = reader.getCoordinatorRepresentative();
  seen.createCoordinator = reader.getCreateCoordinator();
  // The list getters replace what the vector held.
  seen.roles = {"stale"};
  seen.roleRepresentatives = {"stale"};
  seen.actors = {"stale"};
  // Each list starts with "stale", so a getter that appended, or that left the vector alone when
  // the reader has no entries, would show up as a difference from the expected list.
  reader.getRoles(seen.roles);
  reader.getRoleRepresentatives(seen.roleRepresentatives);
  reader.getActors(seen.actors);
  seen.callTimeoutMs = reader.getCallTimeoutMs();
  seen.lockLeaseMs = reader.getLockLeaseMs();
  seen.coordinationRetryMs = reader.getCoordinationRetryMs();
  seen.representativeDropMs = reader.getRepresentativeDropMs();
  return seen;
}

// Compares field by field with EXPECT, not ASSERT, so one run reports all fields that differ. A
// field added to Configuration needs a line here and one in observe, otherwise a wrong value in it
// goes unnoticed.
void expectSame(const Configuration& expected, const Configuration& seen) {
  EXPECT_EQ(expected.opened, seen.opened);
  EXPECT_EQ(expected.mode, seen.mode);
  EXPECT_EQ(expected.platform, seen.platform);
  EXPECT_EQ(expected.namingService, seen.namingService);
  EXPECT_EQ(expected.coordinatorRepresentative, seen.coordinatorRepresentative);
  EXPECT_EQ(expected.createCoordinator, seen.createCoordinator);
  EXPECT_EQ(expected.roles, seen.roles);
  EXPECT_EQ(expected.roleRepresentatives, seen.roleRepresentatives);
  EXPECT_EQ(expected.actors, seen.actors);
  EXPECT_EQ(expected.callTimeoutMs, seen.callTimeoutMs);
  EXPECT_EQ(expected.lockLeaseMs, seen.lockLeaseMs);
  EXPECT_EQ(expected.coordinationRetryMs, seen.coordinationRetryMs);
  EXPECT_EQ(expected.representativeDropMs, seen.representativeDropMs);
}

// A properties file that exists for one test; named by process too, since
// the tests run as parallel processes.
class TemporaryFile {
public:
  // Writes the file before the constructor returns, so a reader can open it straight away.
  explicit TemporaryFile(const std::string& contents)
      : path_(testing::TempDir() + unit::unique("tavrin_properties_" + std::to_string(getpid())) + ".txt") {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file. A named stream would keep the text in its buffer until the constructor's
    // end.
    std::ofstream(path_) << contents;
  }
  // The object has to live until readFile has returned. Values already taken by the reader do not
  // depend on the file any more.
  ~TemporaryFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

private:
  // Tests also put this path into the messages they expect, since the reader names the file it
  // read.
  std::string path_;
};

struct PropertiesCase {
  const char* name;
  const char* contents;                        // null: no file at all
  // An empty function means that the defaults are expected unchanged.
  std::function<void(Configuration&)> change;  // applied to the defaults
};

// GoogleTest prints a case through this operator when a test fails. Without it the output would be
// a dump of the structure's bytes.
std::ostream& operator<<(std::ostream& out, const PropertiesCase& c) { return out << c.name; }

class PropertiesFile : public testing::TestWithParam<PropertiesCase> {};

// Reads one case's contents and compares the complete configuration, so a key that disturbs an
// unrelated setting fails too. The temporary file is deleted at the end of the else block, before
// observe runs, which means the getters have to answer from what the reader holds.
TEST_P(PropertiesFile, AppliesKeyValuePairsInOrder) {
  const PropertiesCase& c = GetParam();
  PropertyReader reader;
  bool opened = false;
  if (c.contents == nullptr) {
    opened = reader.readFile(testing::TempDir() + "no_such_tavrin_properties.txt");
  } else {
    TemporaryFile file(c.contents);
    opened = reader.readFile(file.path());
  }
  Configuration expected;
  // Calling an empty std::function throws std::bad_function_call, so cases with a null change skip
  // the call.
  if (c.change) c.change(expected);
  expectSame(expected, observe(reader, opened));
}

// Each change names only what departs from the defaults. Words are taken in pairs, key then value,
// and the cases without a value, with an unknown key or with a stray blank show how the pairing
// goes on afterwards.
const PropertiesCase kPropertiesCases[] = {
    {"EmptyFileKeepsDefaults", "", nullptr},
    {"MissingFileKeepsDefaults", nullptr, [](Configuration& e) { e.opened = false; }},
    {"ModeFDM", "MODE FDM", nullptr},
    {"ModePDM", "MODE PDM", [](Configuration& e) { e.mode = 1; }},
    {"ModeFCM", "MODE FCM", [](Configuration& e) { e.mode = 2; }},
    {"ModeLowerCaseIsUnrecognised", "MODE fdm", [](Configuration& e) { e.mode = -1; }},
    {"ModeOtherIsUnrecognised", "MODE XYZ", [](Configuration& e) { e.mode = -1; }},
    {"CreateCoordinatorYES", "CREATE_COORDINATOR YES", [](Configuration& e) { e.createCoordinator = true; }},
    {"CreateCoordinatorLowerYes", "CREATE_COORDINATOR yes", nullptr},
    {"CreateCoordinatorTRUE", "CREATE_COORDINATOR TRUE", nullptr},
    {"EveryKeyOverLinesAndTabs",
     "MODE\nPDM\n\tPLATFORM_NAME   p1\nNAMING_SERVICE NameService=corbaname::ns:2809\n"
     "COORDINATOR_REPRESENTATIVE CRFDM\r\nCREATE_COORDINATOR YES\nROLES R1,R2\n"
     "ROLE_REPRESENTATIVES RR1\nACTORS A1,A2,A3\nCALL_TIMEOUT_MS 250\n",
     [](Configuration& e) {
       // The contents mix the separators on purpose: MODE has its value on the next line, a tab
       // stands before PLATFORM_NAME, and one line ends in \r\n. The "\r" must not become part of
       // "CRFDM".
       e.mode = 1;
       e.platform = "p1";
       e.namingService = "NameService=corbaname::ns:2809";
       e.coordinatorRepresentative = "CRFDM";
       e.createCoordinator = true;
       e.roles = {"R1", "R2"};
       e.roleRepresentatives = {"RR1"};
       e.actors = {"A1", "A2", "A3"};
       e.callTimeoutMs = 250;
       // No LOCK_LEASE_MS is given, so the lease follows the timeout: 2 x 250 = 500.
       e.lockLeaseMs = 500;
     }},
    {"AdjacentCommasKeepEmptyEntry", "ROLES A,,B",
     [](Configuration& e) {
       // Splitting "A,,B" at its commas gives three entries, the middle one empty; entries are not
       // dropped for being empty.
       e.roles = {"A", "", "B"};
     }},
    {"TrailingCommaGivesTrailingEmptyEntry", "ACTORS A,B,",
     [](Configuration& e) {
       e.actors = {"A", "B", ""};
     }},
    {"LeadingCommaGivesLeadingEmptyEntry", "ROLE_REPRESENTATIVES ,X",
     [](Configuration& e) {
       e.roleRepresentatives = {"", "X"};
     }},
    // "B" becomes a key and swallows "MODE"; "PDM" is then a key with no value.
    {"BlankAfterCommaShiftsThePairing", "ACTORS A, B MODE PDM",
     [](Configuration& e) {
       // The value is the word "A,", which ends in a comma and so gives "A" and an empty entry.
       // The mode stays at 0 because MODE was used up as a value.
       e.actors = {"A", ""};
     }},
    // A line whose first word starts with "#" is a comment, words after it and all.
    {"HashCommentLineIsSkipped", "# a comment MODE PDM", nullptr},
    {"IndentedHashCommentLineIsSkipped", "  #comment MODE PDM\nPLATFORM_NAME p4",
     [](Configuration& e) { e.platform = "p4"; }},
    {"HashAfterTheFirstWordIsAWord", "PLATFORM_NAME #p5 # MODE PDM",
     [](Configuration& e) { e.platform = "#p5"; }},
    // A key=value word is not read, nor is the rest of its line.
    {"KeyEqualsValueLineIsSkipped", "PLATFORM_NAME=p6 MODE PDM\nACTORS A",
     [](Configuration& e) { e.actors = {"A"}; }},
    // A key on a later line is never a value: the key before it has none.
    {"KeyWithoutValueBeforeALaterKey", "PLATFORM_NAME\nMODE PDM", [](Configuration& e) { e.mode = 1; }},
    {"ValueOnTheNextLine", "PLATFORM_NAME\np7", [](Configuration& e) { e.platform = "p7"; }},
    {"KeyNameAsValueOnTheSameLine", "PLATFORM_NAME MODE", [](Configuration& e) { e.platform = "MODE"; }},
    {"UnknownKeySwallowsItsValue", "COLOR MODE PLATFORM_NAME p2",
     [](Configuration& e) { e.platform = "p2"; }},
    {"RepeatedKeyLastWins", "PLATFORM_NAME a MODE PDM PLATFORM_NAME b",
     [](Configuration& e) {
       // The pairs are applied from left to right: "a" is stored first, then the mode, then "b"
       // replaces "a". The repeat affects its own key and leaves the mode at PDM.
       e.platform = "b";
       e.mode = 1;
     }},
    {"RepeatedListKeyReplacesWholeList", "ROLES A,B,C ROLES D", [](Configuration& e) { e.roles = {"D"}; }},
    {"TrailingKeyWithoutValueIsIgnored", "PLATFORM_NAME p3 MODE",
     [](Configuration& e) { e.platform = "p3"; }},
    // Without a lease of its own, a lock is kept for twice the call timeout.
    {"CallTimeoutValid", "CALL_TIMEOUT_MS 1200",
     [](Configuration& e) {
       // Here 2 x 1200 gives a lease of 2400. A timeout of 0, in the case after this one, is
       // accepted as a value but leaves the lease at 10000 instead of doubling to 0.
       e.callTimeoutMs = 1200;
       e.lockLeaseMs = 2400;
     }},
    {"CallTimeoutZero", "CALL_TIMEOUT_MS 0", [](Configuration& e) { e.callTimeoutMs = 0; }},
    {"LeaseAndRetryOfTheirOwn",
     "LOCK_LEASE_MS 1500 CALL_TIMEOUT_MS 200 COORDINATION_RETRY_MS 50 REPRESENTATIVE_DROP_MS 2500",
     [](Configuration& e) {
       // LOCK_LEASE_MS stands before CALL_TIMEOUT_MS so that the order is tested: the later
       // timeout of 200 must not overwrite the explicit 1500 with 400.
       e.lockLeaseMs = 1500;
       e.callTimeoutMs = 200;
       e.coordinationRetryMs = 50;
       e.representativeDropMs = 2500;
     }},
    {"LeaseAndRetryOfZeroOrTextKeepDefaults",
     "LOCK_LEASE_MS 0 COORDINATION_RETRY_MS 0 LOCK_LEASE_MS soon COORDINATION_RETRY_MS -1 "
     "REPRESENTATIVE_DROP_MS 0 REPRESENTATIVE_DROP_MS later",
     nullptr},
    {"CallTimeoutNotANumberKeepsDefault", "CALL_TIMEOUT_MS soon", nullptr},
    {"CallTimeoutTrailingTextKeepsDefault", "CALL_TIMEOUT_MS 12ms", nullptr},
    {"CallTimeoutNegativeKeepsDefault", "CALL_TIMEOUT_MS -5", nullptr},
    {"CallTimeoutTooLargeKeepsDefault", "CALL_TIMEOUT_MS 99999999999999", nullptr},
    {"CallTimeoutInvalidKeepsEarlierValue", "CALL_TIMEOUT_MS 300 CALL_TIMEOUT_MS x",
     [](Configuration& e) {
       // The rejected "x" keeps the 300 read just before it, not the default of 5000, and the
       // lease stays at 2 x 300 = 600.
       e.callTimeoutMs = 300;
       e.lockLeaseMs = 600;
     }},
};

// The lambda turns the case's name into the last part of the test's name. GoogleTest accepts only
// letters, digits and underscores there and wants no duplicates, so a new case needs a name of
// that kind.
INSTANTIATE_TEST_SUITE_P(Cases, PropertiesFile, testing::ValuesIn(kPropertiesCases),
                         [](const testing::TestParamInfo<PropertiesCase>& info) {
                           return std::string(info.param.name);
                         });

// A failed read must not reset the reader: the mode, the platform name and the list from the first
// file are all still there after the second call returns false.
TEST(PropertiesFileReread, MissingSecondFileKeepsValuesOfFirst) {
  PropertyReader reader;
  TemporaryFile file("PLATFORM_NAME p9 MODE FCM ACTORS X");
  // ASSERT ends the test here if the first read fails, because the later checks would then say
  // nothing about keeping values.
  ASSERT_TRUE(reader.readFile(file.path()));
  EXPECT_FALSE(reader.readFile(file.path() + ".missing"));
  EXPECT_EQ("p9", reader.getPlatformName());
  EXPECT_EQ(2, reader.getMode());
  Strings actors;
  reader.getActors(actors);
  EXPECT_EQ(Strings{"X"}, actors);
}

// What a file holds that the reader cannot use: one remark each, on its line.
struct RemarksCase {
  const char* name;
  const char* contents;
  std::vector<std::pair<int, std::string>> remarks;  // line, start of the text
};

std::ostream& operator<<(std::ostream& out, const RemarksCase& c) { return out << c.name; }

class PropertiesRemarks : public testing::TestWithParam<RemarksCase> {};

// Compares the remarks as a list, so their order, their lines and their number all count. An
// unexpected additional remark fails the test just as a missing one does.
TEST_P(PropertiesRemarks, NameTheLineAndWhatIsWrong) {
  const RemarksCase& c = GetParam();
  PropertyReader reader;
  TemporaryFile file(c.contents);
  ASSERT_TRUE(reader.readFile(file.path()));
  std::vector<std::pair<int, std::string>> seen;
  for (const PropertyReader::Remark& remark : reader.remarks()) {
    // The full text is the starting point and is shortened to an expected beginning if it has one.
    // A remark that matches none keeps its full wording, so the failure shows what the reader
    // really said.
    std::string start = remark.text;
    for (const auto& expected : c.remarks)
      if (remark.text.compare(0, expected.second.size(), expected.second) == 0) start = expected.second;
    // The line number is kept as reported, so a remark with the right text on the wrong line still
    // differs.
    seen.emplace_back(remark.line, start);
  }
  EXPECT_EQ(c.remarks, seen);
}

// Given for a file that lacks the key, which is why many contents below include
// COORDINATOR_REPRESENTATIVE CRFDM even when they test something else. It is defined ahead of the
// table because objects in one source file are initialised in order and the table copies it.
const std::string kNoCR = "no COORDINATOR_REPRESENTATIVE is set";

const RemarksCase kRemarksCases[] = {
    {"ValidFileHasNone", "MODE FDM\nCOORDINATOR_REPRESENTATIVE CRFDM\n# note\n", {}},
    {"EveryFaultInLineOrder",
     "COORDINATOR_REPRESENTATIVE CRFDM\nPLATFORM_NAM x\nMODE=FDM\n\nCALL_TIMEOUT_MS soon\nACTORS\n"
     "MODE PDM\nROLES",
     {{2, "unknown key \"PLATFORM_NAM\"; it and its value \"x\" are ignored"},
      {3, "\"MODE=FDM\" is not read"},
      {5, "CALL_TIMEOUT_MS must be a whole number of milliseconds"},
      {6, "the key \"ACTORS\" has no value and is ignored"},
      {7, "MODE PDM has no representatives (only FDM ones exist)"},
      {8, "the key \"ROLES\" has no value and is ignored"}}},
    {"UnrecognisedModeAndNoCoordinatorRepresentative",
     "MODE fdm",
     {{1, "MODE \"fdm\" is none of FDM, PDM and FCM"}, {0, kNoCR}}},
    {"ControlBytesAreEscaped", "COORDINATOR_REPRESENTATIVE CRFDM\nK\x01 v", {{2, "unknown key \"K\\x01\""}}},
    {"EveryNumberAndChoiceSaysWhatItTakes",
     "COORDINATOR_REPRESENTATIVE CRFDM\nLOCK_LEASE_MS 0\nCOORDINATION_RETRY_MS x\nREPRESENTATIVE_DROP_MS "
     "1.5\n"
     "MAX_MESSAGE_BYTES 8191\nROLE_ANSWER_TRUST_MS -1\nCHECK_UNREACHABLE Refuse\nSAMPLES no\n"
     "MAX_MESSAGE_BYTES 8192\nROLE_ANSWER_TRUST_MS 0\nCHECK_UNREACHABLE refuse",
     {{2,
       "LOCK_LEASE_MS must be a whole number of milliseconds (at least 1); ignoring \"0\" and keeping the "
       "default"},
      {3,
       "COORDINATION_RETRY_MS must be a whole number of milliseconds (at least 1); ignoring \"x\" and "
       "keeping "
       "1000"},
      {4,
       "REPRESENTATIVE_DROP_MS must be a whole number of milliseconds (at least 1); ignoring \"1.5\" and "
       "keeping 60000"},
      {5,
       "MAX_MESSAGE_BYTES must be a whole number of bytes (at least 8192); ignoring \"8191\" and keeping "
       "2097152"},
      {6,
       "ROLE_ANSWER_TRUST_MS must be a whole number of milliseconds (0 asks for every message); ignoring "
       "\"-1\" and keeping 1000"},
      {7, "CHECK_UNREACHABLE is deliver or refuse; \"Refuse\" counts as deliver"},
      {8, "SAMPLES is YES or NO, in capitals; \"no\" counts as NO"}}},
    {"YesOrNoKeysWarnOfAnythingElse",
     "COORDINATOR_REPRESENTATIVE CRFDM\nCREATE_COORDINATOR yes\nUNIX_SOCKETS true\nSTAMP_LINES on\n"
     "CREATE_COORDINATOR NO\nUNIX_SOCKETS YES\nSTAMP_LINES NO",
     {{2, "CREATE_COORDINATOR is YES or NO, in capitals; \"yes\" counts as NO"},
      {3, "UNIX_SOCKETS is YES or NO, in capitals; \"true\" counts as NO"},
      {4, "STAMP_LINES is YES or NO, in capitals; \"on\" counts as NO"}}},
};

// Uses the same naming scheme as the properties cases; the suites stay apart because the fixture's
// name is part of each test's full name.
INSTANTIATE_TEST_SUITE_P(Cases, PropertiesRemarks, testing::ValuesIn(kRemarksCases),
                         [](const testing::TestParamInfo<RemarksCase>& info) {
                           return std::string(info.param.name);
                         });

// The texts are the system's own messages for the two errors. Using one reader for both calls also
// checks that the second failure replaces the message of the first.
TEST(PropertiesReadError, SaysWhyTheFileCannotBeRead) {
  PropertyReader reader;
  EXPECT_FALSE(reader.readFile(testing::TempDir() + "no_such_tavrin_properties.txt"));
  EXPECT_EQ("No such file or directory", reader.readError());
  // A directory exists but cannot be read as a file, so this takes another path than the missing
  // name above.
  EXPECT_FALSE(reader.readFile(testing::TempDir()));
  EXPECT_EQ("Is a directory", reader.readError());
}

// The usable form is NameService=reference. The file gives a bare reference, which is kept and
// reported as a problem, whereas an override may be given either way.
TEST(PropertiesNamingService, AnOverrideWinsAndOnlyAnAssignmentIsUsable) {
  PropertyReader reader;
  TemporaryFile file("NAMING_SERVICE corbaloc::h:2809/NameService\nCOORDINATOR_REPRESENTATIVE CRFDM");
  ASSERT_TRUE(reader.readFile(file.path()));
  // A find result of 0 means that the text begins with the path, line and key. The rest of the
  // message is left open, and a text without this part gives npos and fails.
  EXPECT_EQ(0u, reader.namingServiceProblem().find(file.path() + ":1: NAMING_SERVICE"));
  // The bare reference gets "NameService=" put in front of it, and with a usable value in effect
  // the problem from the file is gone.
  reader.overrideNamingService("corbaloc::o:1/NameService", "--naming-service");
  EXPECT_EQ("NameService=corbaloc::o:1/NameService", reader.getNamingService());
  EXPECT_EQ("", reader.namingServiceProblem());
  // A second override replaces the first, and one that is already an assignment is taken as it
  // stands, without a second prefix.
  reader.overrideNamingService("NameService=IOR:00", "TAVRIN_NAMING_SERVICE");
  EXPECT_EQ("NameService=IOR:00", reader.getNamingService());
  // A file read after the override does not replace it.
  ASSERT_TRUE(reader.readFile(file.path()));
  EXPECT_EQ("NameService=IOR:00", reader.getNamingService());
  // A reader with neither file nor override reports a problem as well, with a different text.
  EXPECT_EQ(0u, PropertyReader().namingServiceProblem().find("no Naming Service is named"));
}

// The description leaves out the "NameService=" prefix and adds the source in brackets: the key
// with file and line for a value from the file, or the given name for an override.
TEST(PropertiesNamingService, SaysWhereTheReferenceInEffectCameFrom) {
  PropertyReader reader;
  EXPECT_EQ("", reader.namingServiceSource());
  TemporaryFile file(
      "COORDINATOR_REPRESENTATIVE CRFDM\nNAMING_SERVICE NameService=corbaloc::h:2809/NameService");
  ASSERT_TRUE(reader.readFile(file.path()));
  EXPECT_EQ("the Naming Service corbaloc::h:2809/NameService (from NAMING_SERVICE in " + file.path() + ":2)",
            reader.describeNamingService());
  reader.overrideNamingService("corbaloc::o:1/NameService", "TAVRIN_NAMING_SERVICE");
  EXPECT_EQ("the Naming Service corbaloc::o:1/NameService (from TAVRIN_NAMING_SERVICE)",
            reader.describeNamingService());
  // With an empty source the bracketed part is left out. The newline comes back as the four
  // characters \x0a, which keeps the description on one line.
  EXPECT_EQ("the Naming Service IOR:0\\x0a", PropertyReader::describeNamingService("IOR:0\n", ""));
}

// The settings in effect, line by line, as --check-config writes them and
// the status object reports them.
struct SettingsCase {
  const char* name;
  const char* contents;           // null: no file read
  const char* namingServiceFrom;  // an override from outside the file, or null
  // The text "<folder>" in a line stands for the temporary folder, which is known only when the
  // test runs.
  Strings lines;
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) { return out << c.name; }

class PropertiesSettings : public testing::TestWithParam<SettingsCase> {};

// Compares the whole listing, so a key that is missing, added or moved fails. A new key in the
// reader therefore needs its line in each case of the table.
TEST_P(PropertiesSettings, ListEveryKeyInItsOrder) {
  const SettingsCase& c = GetParam();
  PropertyReader reader;
  // Held by a pointer because a case may have no file; declared out here, the file also stays
  // until the test ends.
  std::unique_ptr<TemporaryFile> file;
  if (c.contents != nullptr) {
    file = std::make_unique<TemporaryFile>(c.contents);
    ASSERT_TRUE(reader.readFile(file->path()));
  }
  if (c.namingServiceFrom != nullptr)
    reader.overrideNamingService("corbaloc::o:1/NameService", c.namingServiceFrom);
  // The paths taken from the file's folder.
  const std::string folder = testing::TempDir();
  Strings expected;
  // Works on a copy of each line, since the case is constant. TempDir ends in a slash, so
  // "<folder>ca.pem" becomes a full path without a slash in the table.
  for (const std::string& line : c.lines) {
    std::string text = line;
    // The 8 is the length of "<folder>". The search starts from the beginning after each
    // replacement, so it ends only because the folder's own path does not contain that text.
    for (std::size_t at = text.find("<folder>"); at != std::string::npos; at = text.find("<folder>"))
      text.replace(at, 8, folder);
    expected.push_back(text);
  }
  EXPECT_EQ(expected, reader.settings());
}

// Unset keys are listed as lines starting with "#", which the reader would skip as comments. In
// the last case the override adds a "#" line naming its source ahead of the NAMING_SERVICE line,
// and the file's own reference does not appear.
const SettingsCase kSettingsCases[] = {
    {"Defaults",
     nullptr,
     nullptr,
     {"MODE FDM",
      "PLATFORM_NAME localhost",
      "# NAMING_SERVICE is not set",
      "NAMING_CONTEXT example",
      "CREATE_COORDINATOR NO",
      "# COORDINATOR_REPRESENTATIVE is not set",
      "# ROLES is not set",
      "# ROLE_REPRESENTATIVES is not set",
      "# ACTORS is not set",
      "CALL_TIMEOUT_MS 5000",
      "LOCK_LEASE_MS 10000",
      "COORDINATION_RETRY_MS 1000",
      "REPRESENTATIVE_DROP_MS 60000",
      "MAX_MESSAGE_BYTES 2097152",
      "ROLE_ANSWER_TRUST_MS 1000",
      "# TLS_CA_FILE is not set",
      "# TLS_KEY_FILE is not set",
      "# TLS_KEY_PASSWORD_FILE is not set",
      "UNIX_SOCKETS NO",
      "STAMP_LINES NO",
      "# PLUGINS is not set",
      "# METRICS_ADDRESS is not set",
      "PROGRESS_LINES YES",
      "ORDERED_DELIVERY YES",
      "# DEAD_LETTERS is not set",
      "CHECK_UNREACHABLE deliver",
      "SAMPLES YES",
      "# STATE_DIRECTORY is not set"}},
    // Every key given, in another order than the listing's; relative paths
    // from the file's folder, empty list entries kept but for PLUGINS.
    {"EveryKeyGiven",
     "SAMPLES NO\nSTATE_DIRECTORY st\nPROGRESS_LINES NO\nORDERED_DELIVERY NO\nCHECK_UNREACHABLE refuse\n"
     "DEAD_LETTERS uan:D:p:1\nMETRICS_ADDRESS 127.0.0.1:0\nPLUGINS a.so,,/b/c.so\nSTAMP_LINES YES\n"
     "UNIX_SOCKETS YES\nTLS_KEY_PASSWORD_FILE sub/pw\nTLS_KEY_FILE /abs/key.pem\nTLS_CA_FILE ca.pem\n"
     "ROLE_ANSWER_TRUST_MS 0\nMAX_MESSAGE_BYTES 8192\nREPRESENTATIVE_DROP_MS 5\nCOORDINATION_RETRY_MS 12\n"
     "LOCK_LEASE_MS 77\nCALL_TIMEOUT_MS 1234\nACTORS A,B,\nROLE_REPRESENTATIVES ,X\nROLES R1,,R2\n"
     "COORDINATOR_REPRESENTATIVE CRFDM\nCREATE_COORDINATOR YES\nNAMING_CONTEXT ctx\n"
     "NAMING_SERVICE NameService=corbaloc::h:2809/NameService\nPLATFORM_NAME p1\nMODE FCM\n",
     nullptr,
     {"MODE FCM",
      "PLATFORM_NAME p1",
      "NAMING_SERVICE NameService=corbaloc::h:2809/NameService",
      "NAMING_CONTEXT ctx",
      "CREATE_COORDINATOR YES",
      "COORDINATOR_REPRESENTATIVE CRFDM",
      "ROLES R1,,R2",
      "ROLE_REPRESENTATIVES ,X",
      "ACTORS A,B,",
      "CALL_TIMEOUT_MS 1234",
      "LOCK_LEASE_MS 77",
      "COORDINATION_RETRY_MS 12",
      "REPRESENTATIVE_DROP_MS 5",
      "MAX_MESSAGE_BYTES 8192",
      "ROLE_ANSWER_TRUST_MS 0",
      "TLS_CA_FILE <folder>ca.pem",
      "TLS_KEY_FILE /abs/key.pem",
      "TLS_KEY_PASSWORD_FILE <folder>sub/pw",
      "UNIX_SOCKETS YES",
      "STAMP_LINES YES",
      "PLUGINS <folder>a.so,/b/c.so",
      "METRICS_ADDRESS 127.0.0.1:0",
      "PROGRESS_LINES NO",
      "ORDERED_DELIVERY NO",
      "DEAD_LETTERS uan:D:p:1",
      "CHECK_UNREACHABLE refuse",
      "SAMPLES NO",
      "STATE_DIRECTORY <folder>st"}},
    // A Naming Service from outside the file says so; an unknown MODE and a
    // lease that follows a call timeout of 0.
    {"OverrideUnknownModeAndNoTimeout",
     "MODE fdm\nNAMING_SERVICE NameService=corbaloc::h:2809/NameService\nCALL_TIMEOUT_MS 0\n",
     "--naming-service",
     {"# MODE is not set",
      "PLATFORM_NAME localhost",
      "# NAMING_SERVICE from --naming-service",
      "NAMING_SERVICE NameService=corbaloc::o:1/NameService",
      "NAMING_CONTEXT example",
      "CREATE_COORDINATOR NO",
      "# COORDINATOR_REPRESENTATIVE is not set",
      "# ROLES is not set",
      "# ROLE_REPRESENTATIVES is not set",
      "# ACTORS is not set",
      "CALL_TIMEOUT_MS 0",
      "LOCK_LEASE_MS 10000",
      "COORDINATION_RETRY_MS 1000",
      "REPRESENTATIVE_DROP_MS 60000",
      "MAX_MESSAGE_BYTES 2097152",
      "ROLE_ANSWER_TRUST_MS 1000",
      "# TLS_CA_FILE is not set",
      "# TLS_KEY_FILE is not set",
      "# TLS_KEY_PASSWORD_FILE is not set",
      "UNIX_SOCKETS NO",
      "STAMP_LINES NO",
      "# PLUGINS is not set",
      "# METRICS_ADDRESS is not set",
      "PROGRESS_LINES YES",
      "ORDERED_DELIVERY YES",
      "# DEAD_LETTERS is not set",
      "CHECK_UNREACHABLE deliver",
      "SAMPLES YES",
      "# STATE_DIRECTORY is not set"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesSettings, testing::ValuesIn(kSettingsCases),
                         [](const testing::TestParamInfo<SettingsCase>& info) {
                           return std::string(info.param.name);
                         });

// What keys() documents is what the reader does: the same keys as the
// listing, in its order, each known to the reader, each documented default
// of one word being the value a reader starts from.
TEST(PropertiesKeys, DocumentWhatTheReaderStartsFrom) {
  // No file is read, so the listing shows pure defaults, and the missing coordinator
  // representative is not remarked on yet.
  const PropertyReader defaults;
  EXPECT_TRUE(defaults.remarks().empty());
  const Strings settings = defaults.settings();
  const std::vector<PropertyReader::KeyHelp> keys = PropertyReader::keys();
  // The loop uses one index for both lists, so a difference in size has to stop the test before
  // settings[i] could run past the end.
  ASSERT_EQ(settings.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PropertyReader::KeyHelp& key = keys[i];
    // Adds the key's name to a failure inside the loop, which would otherwise not tell which round
    // it came from.
    SCOPED_TRACE(key.name);
    EXPECT_TRUE(PropertyReader::isKey(key.name));
    EXPECT_FALSE(key.help.empty());
    EXPECT_FALSE(key.value.empty());
    // The documented default takes one of three forms. Empty means the key is listed as not set; a
    // single word must be the listed value exactly; a text with a blank in it is a description, so
    // only the key at the start of the line is compared.
    if (key.byDefault.empty())
      EXPECT_EQ("# " + key.name + " is not set", settings[i]);
    else if (key.byDefault.find(' ') == std::string::npos)
      EXPECT_EQ(key.name + " " + key.byDefault, settings[i]);
    else  // a default that other keys decide
      EXPECT_EQ(0u, settings[i].find(key.name + " "));
  }
  // The name has to match exactly: a trailing blank is enough to make it unknown.
  EXPECT_FALSE(PropertyReader::isKey("MODE "));
  EXPECT_FALSE(PropertyReader::isKey("Gateway.rateLimit"));
}

// A deployment's naming context: "example" unless the file names one, which
// must be a plain word of a CosNaming name.
struct NamingContextCase {
  const char* name;
  // A std::string, unlike in the other file cases, because some rows are joined from
  // kLongestContext.
  std::string contents;
  std::string context;  // what the reader holds
  // False also means that the reader still holds the refused name; the problem text is what tells
  // the caller.
  bool usable;
};

std::ostream& operator<<(std::ostream& out, const NamingContextCase& c) { return out << c.name; }

class PropertiesNamingContext : public testing::TestWithParam<NamingContextCase> {};

// The file is read successfully even with a bad name, and the refusal comes from
// namingContextProblem. The case's contents follow one fixed line, hence the ":2:" in the expected
// message.
TEST_P(PropertiesNamingContext, IsAPlainWordOrRefused) {
  const NamingContextCase& c = GetParam();
  PropertyReader reader;
  TemporaryFile file("COORDINATOR_REPRESENTATIVE CRFDM\n" + c.contents);
  ASSERT_TRUE(reader.readFile(file.path()));
  EXPECT_EQ(c.context, reader.getNamingContext());
  const std::string problem = reader.namingContextProblem();
  if (c.usable) {
    EXPECT_EQ("", problem);
    // The static form judges a name alone, with no file to point at, and has to agree with the
    // reader's verdict.
    EXPECT_EQ("", PropertyReader::namingContextProblem(c.context));
    return;
  }
  // Where, what, and what would do.
  EXPECT_EQ(file.path() + ":2: NAMING_CONTEXT \"" + c.context +
                "\" is not a naming context name: it takes 1 to 64 letters, digits, '-' and '_', "
                "such as example",
            problem);
}

// The parentheses choose the constructor that takes a count and a character; braces would make a
// list of characters. It stands before the table, which needs it already built.
const std::string kLongestContext(PropertyReader::kLongestNamingContext, 'c');

// The two length cases sit on either side of the limit: the longest name fits and one character
// more is refused. The refused characters have a meaning in the written form of a CosNaming name,
// where "/" separates components, "." separates id from kind and "\\" escapes.
const NamingContextCase kNamingContextCases[] = {
    {"DefaultIsExample", "", "example", true},
    {"PlainWord", "NAMING_CONTEXT tally", "tally", true},
    {"DigitsDashAndUnderscore", "NAMING_CONTEXT Bench_2-b", "Bench_2-b", true},
    {"LongestFits", "NAMING_CONTEXT " + kLongestContext, kLongestContext, true},
    {"SlashSeparatesComponents", "NAMING_CONTEXT a/b", "a/b", false},
    {"DotSeparatesIdAndKind", "NAMING_CONTEXT tally.ctx", "tally.ctx", false},
    {"BackslashEscapes", "NAMING_CONTEXT a\\b", "a\\b", false},
    {"OneTooLong", "NAMING_CONTEXT " + kLongestContext + "c", kLongestContext + "c", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesNamingContext, testing::ValuesIn(kNamingContextCases),
                         [](const testing::TestParamInfo<NamingContextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PropertiesNamingContext, AnEmptyNameIsRefusedAndTheSettingsShowTheContext) {
  // A key without a value is ignored when a file is read, so the empty name is tried through the
  // static function.
  EXPECT_NE("", PropertyReader::namingContextProblem(""));
  PropertyReader reader;
  // Kept in a local so that the search and the comparison use iterators of one and the same
  // vector.
  const std::vector<std::string> settings = reader.settings();
  EXPECT_NE(settings.end(), std::find(settings.begin(), settings.end(), "NAMING_CONTEXT example"));
}

// An absolute STATE_DIRECTORY stands as it is, a relative one is taken from
// the properties file's folder, as PLUGINS are; the settings show it, last.
TEST(PropertiesStateDirectory, IsTakenFromTheFileFolderAndShownInTheSettings) {
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/var/lib/tavrin/first", "/var/lib/tavrin/first"}, {"state", testing::TempDir() + "state"}}) {
    SCOPED_TRACE(value);
    // The coordinator representative is there to keep the reader from remarking on its absence, as
    // the remarks are expected to be empty.
    const TemporaryFile file("COORDINATOR_REPRESENTATIVE CRFDM\nSTATE_DIRECTORY " + value + "\n");
    PropertyReader reader;
    ASSERT_TRUE(reader.readFile(file.path()));
    EXPECT_TRUE(reader.remarks().empty());
    EXPECT_EQ(expected, reader.getStateDirectory());
    // Taking back() also pins the key's place at the end of the listing.
    EXPECT_EQ("STATE_DIRECTORY " + expected, reader.settings().back());
  }
  PropertyReader defaults;
  EXPECT_EQ("", defaults.getStateDirectory()) << "without the key, state is kept in memory";
  EXPECT_EQ("# STATE_DIRECTORY is not set", defaults.settings().back());
}

// ------------------------------------------------------------------ splitting

enum class Form { Words, Fields, Limited };

// The form picks which overload of Utility::split is called. The limit is read for Limited alone,
// and the other rows put 0 there.
struct SplitCase {
  const char* name;
  Form form;
  std::string text;
  // The number of fields at which splitting stops; the rows show that values below 2 set no limit.
  int limit;  // Limited only
  Strings expected;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

// The three overloads differ in how they treat empty parts. Splitting into words takes any run of
// white space as one separator and gives no empty words, while splitting at '|' keeps each empty
// field, including one at either end.
TEST_P(Split, GivesTheFields) {
  const SplitCase& c = GetParam();
  switch (c.form) {
    case Form::Words:
      EXPECT_EQ(c.expected, Utility::split(c.text));
      break;
    case Form::Fields:
      EXPECT_EQ(c.expected, Utility::split(c.text, '|'));
      break;
    case Form::Limited:
      // The last field takes whatever text is left, delimiters included.
      EXPECT_EQ(c.expected, Utility::split(c.text, '|', c.limit));
      break;
  }
}

// Empty text shows the difference between the forms: no words, but one empty field. With a limit
// of 2, "a||b" is cut once, at the first '|', which leaves "|b" whole; without a limit the same
// text gives "a", "" and "b". Blanks around a field are kept when the delimiter is '|'.
const SplitCase kSplitCases[] = {
    {"WordsOfEmptyText", Form::Words, "", 0, {}},
    {"WordsOfBlanksOnly", Form::Words, "   ", 0, {}},
    {"WordsBetweenTabs", Form::Words, "send\tuan:A:p:1\t\thi", 0, {"send", "uan:A:p:1", "hi"}},
    {"WordsLeadingTrailingRepeatedBlanks", Form::Words, "  a   b  ", 0, {"a", "b"}},
    {"WordsEveryWhiteSpaceKind", Form::Words, "\v\fa\r\nb\n", 0, {"a", "b"}},
    {"WordsKeepPunctuation", Form::Words, "x|y:z/w", 0, {"x|y:z/w"}},
    {"FieldsOfEvent", Form::Fields, "set|weather|good", 0, {"set", "weather", "good"}},
    {"FieldsAdjacentDelimiters", Form::Fields, "a||b", 0, {"a", "", "b"}},
    {"FieldsOfEmptyText", Form::Fields, "", 0, {""}},
    {"FieldsOfLoneDelimiter", Form::Fields, "|", 0, {"", ""}},
    {"FieldsTrailingDelimiter", Form::Fields, "update|resource|", 0, {"update", "resource", ""}},
    {"FieldsWithoutDelimiter", Form::Fields, "lock", 0, {"lock"}},
    {"FieldsKeepBlanks", Form::Fields, " a | b ", 0, {" a ", " b "}},
    {"LimitTwoKeepsRestWhole",
     Form::Limited,
     "HelloWorldSenderType1Role|setWeather|good",
     2,
     {"HelloWorldSenderType1Role", "setWeather|good"}},
    {"LimitTwoEmptyRole", Form::Limited, "|start", 2, {"", "start"}},
    {"LimitTwoWithoutDelimiter", Form::Limited, "start", 2, {"start"}},
    {"LimitTwoDelimiterLast", Form::Limited, "abc|", 2, {"abc", ""}},
    {"LimitTwoAdjacentDelimiters", Form::Limited, "a||b", 2, {"a", "|b"}},
    {"LimitThree", Form::Limited, "a|b|c|d", 3, {"a", "b", "c|d"}},
    {"LimitAboveFieldCount", Form::Limited, "a|b", 5, {"a", "b"}},
    {"LimitOneIsUnlimited", Form::Limited, "a|b|c", 1, {"a", "b", "c"}},
    {"LimitZeroIsUnlimited", Form::Limited, "a|b|c", 0, {"a", "b", "c"}},
    {"LimitNegativeIsUnlimited", Form::Limited, "a||c|", -1, {"a", "", "c", ""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Split, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

// -------------------------------------------------------------- sleep, copies

double secondsSince(std::chrono::steady_clock::time_point start) {
  // The steady clock is not moved by changes to the system time, so the difference cannot be
  // negative. The double keeps the fractions of a second that the limits below need.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The limit of 0.1 seconds leaves room for a busy machine and is still far below one second.
TEST(UtilitySleep, ZeroOrLessReturnsAtOnce) {
  for (int n : {0, -3}) {
    const auto start = std::chrono::steady_clock::now();
    Utility::sleep(n);
    EXPECT_LT(secondsSince(start), 0.1) << "n = " << n;
  }
}

// The wait ends when the wall clock's second changes, not after a full second. Started at 12.9 it
// may end just after 13.0, so the lower limit on elapsed time is only zero, and the upper one is a
// second plus some slack.
TEST(UtilitySleep, OneSecondWaitsForTheWallClockToTick) {
  const std::time_t before = std::time(nullptr);
  const auto start = std::chrono::steady_clock::now();
  Utility::sleep(1);
  const double elapsed = secondsSince(start);
  // The time is read in whole seconds, so a greater value shows that at least one tick has passed
  // since before the call.
  EXPECT_GT(std::time(nullptr), before);
  EXPECT_GT(elapsed, 0.0);
  EXPECT_LE(elapsed, 1.1);
}

// The function hands over a raw array that the caller has to release; unique_ptr<char[]> does so
// with delete[], also when a check fails.
TEST(UtilityStringToChar, CopiesUpToTheFirstNullCharacter) {
  const std::unique_ptr<char[]> empty(Utility::stringToChar(""));
  EXPECT_EQ('\0', empty[0]);

  const std::unique_ptr<char[]> plain(Utility::stringToChar("NameService=corbaloc::h:2809/x"));
  EXPECT_STREQ("NameService=corbaloc::h:2809/x", plain.get());

  // The length of 5 is needed to get the null character and "cd" into the string. Built from the
  // literal alone, the string would end at "ab" and the case would show nothing.
  const std::unique_ptr<char[]> embedded(Utility::stringToChar(std::string("ab\0cd", 5)));
  EXPECT_STREQ("ab", embedded.get());
}

// ---------------------------------------------------------- names by mode

struct NameCase {
  // The remaining fields are the names expected in this mode for fixed inputs, so a row covers one
  // mode completely.
  int mode;
  std::string coordinatorRepresentative;  // for platform "p1"
  std::string senderRepresentative;       // of "HelloWorldSenderType1Role"
  std::string pingRepresentative;         // of "PingRole"
  std::string shortRepresentative;        // of "abc", shorter than "Role"
  std::string emptyRepresentative;        // of ""
};

// A minus sign is not allowed in a GoogleTest name, so -1 is written as "ModeMinus1", while 7
// gives "Mode7".
std::string modeName(int mode) { return (mode < 0 ? "ModeMinus" : "Mode") + std::to_string(std::abs(mode)); }

// PrintTo is GoogleTest's other hook for showing a value. The mode is enough here, as it tells the
// rows apart.
void PrintTo(const NameCase& c, std::ostream* out) { *out << modeName(c.mode); }

class NamesByMode : public testing::TestWithParam<NameCase> {};

// A role representative's name is the role's name without its last four characters, followed by
// "RR" and the mode's name: "PingRole" gives "Ping" and then "PingRRFDM". Names shorter than four
// characters lose nothing, so "abc" gives "abcRRFDM" and an empty name gives just "RRFDM".
TEST_P(NamesByMode, DeriveRepresentativeNames) {
  const NameCase& c = GetParam();
  EXPECT_EQ(c.coordinatorRepresentative, PlatformSettings::coordinatorRepresentativeName(c.mode, "p1"));
  EXPECT_EQ(c.senderRepresentative,
            PlatformSettings::roleRepresentativeName(c.mode, "HelloWorldSenderType1Role"));
  EXPECT_EQ(c.pingRepresentative, PlatformSettings::roleRepresentativeName(c.mode, "PingRole"));
  EXPECT_EQ(c.shortRepresentative, PlatformSettings::roleRepresentativeName(c.mode, "abc"));
  EXPECT_EQ(c.emptyRepresentative, PlatformSettings::roleRepresentativeName(c.mode, ""));
}

// Modes -1 and 7 show what an unknown mode gives: the four characters are still removed but no
// suffix follows, and the coordinator's name is a bare "CR" without the platform.
INSTANTIATE_TEST_SUITE_P(
    Modes, NamesByMode,
    testing::Values(
        NameCase{0, "uan:CRFDM:p1:1", "HelloWorldSenderType1RRFDM", "PingRRFDM", "abcRRFDM", "RRFDM"},
        NameCase{1, "uan:CRPDM:p1:1", "HelloWorldSenderType1RRPDM", "PingRRPDM", "abcRRPDM", "RRPDM"},
        NameCase{2, "uan:CRFCM:p1:1", "HelloWorldSenderType1RRFCM", "PingRRFCM", "abcRRFCM", "RRFCM"},
        NameCase{-1, "CR", "HelloWorldSenderType1", "Ping", "abc", ""},
        NameCase{7, "CR", "HelloWorldSenderType1", "Ping", "abc", ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return modeName(info.param.mode); });

// The ending is not compared with "Role". "abcdefg" loses "defg" and becomes "abcRRFDM", and a
// name of exactly four characters leaves nothing in front of the suffix.
TEST(NameDerivation, StripExactlyFourCharactersWhateverTheyAre) {
  EXPECT_EQ("RRFDM", PlatformSettings::roleRepresentativeName(0, "Role"));
  EXPECT_EQ("abcRRFDM", PlatformSettings::roleRepresentativeName(0, "abcdefg"));
}

// Checks that the platform puts its own mode and name into the derived names: mode 0 and
// "localhost" give "uan:CRFDM:localhost:1". The expected values hold only while nothing has
// configured the shared instance earlier in the same process, so a test that does so would disturb
// this one.
TEST(PlatformFacade, DefaultConfigurationNamesTheLocalRepresentatives) {
  OrvelPlatform* platform = OrvelPlatform::Instance();
  EXPECT_EQ(platform, OrvelPlatform::Instance());
  EXPECT_EQ(0, platform->getMode());
  EXPECT_EQ("localhost", platform->getPlatformName());
  EXPECT_EQ("uan:CRFDM:localhost:1", platform->getCR());
  EXPECT_EQ("HelloWorldPrinterRRFDM", platform->getRR("HelloWorldPrinterRole"));
}

}  // namespace
