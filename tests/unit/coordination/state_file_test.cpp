/*
 * Exercises the kept state from the text outwards: StateFile's format and its parser, the mapping
 * between owners and file names, the replacing write, and StateDirectory on top of them. An empty
 * string means success wherever a problem is returned; otherwise the text is the full message and
 * is compared word for word. StateDirectory is used through static calls and stays set between
 * them, so use() must come before fileOf() and takeKept() can give anything, and its fixture
 * switches it off again. Each test works in a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "StateDirectory.h"
#include "StateFile.h"

using namespace tavrin;

// An owner's kept state on disk: the file's text and name, its crash-safe
// write, and the directory whose files are all read when the platform
// starts.

namespace {

namespace fs = std::filesystem;
using Values = StateFile::Values;

// A directory of its own for one test, removed after it.
class TemporaryDirectory {
public:
  TemporaryDirectory() {
    // mkdtemp writes the generated name over the six X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "tavrin-state-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// Reads in binary so that contents compare byte for byte. A file that cannot be opened reads as
// empty text.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A set, because a directory is listed in no particular order.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

const Values kValues{{"weather", "good"}, {"capacity", "2"}};

// ------------------------------------------------------------------ the text

struct ValuesCase {
  const char* name;
  Values values;
};

// gtest prints a parameter with this operator. The name alone keeps a value of a megabyte or of
// raw bytes out of the test output.
std::ostream& operator<<(std::ostream& out, const ValuesCase& c) { return out << c.name; }

class StateFileValues : public testing::TestWithParam<ValuesCase> {};

// Besides the round trip this checks the traces of a write: the file under its final name is the
// sole entry, so the new file made on the way is gone, and its permission bits are exactly 0600.
TEST_P(StateFileValues, AreReadBackAsWrittenAndLeaveNothingBeside) {
  TemporaryDirectory directory;
  const StateFile file(directory.path(), "UnitRole");
  ASSERT_EQ("", file.write(GetParam().values));

  const StateFile::Reading reading = file.read();
  EXPECT_TRUE(reading.found);
  EXPECT_EQ("", reading.problem);
  EXPECT_EQ("UnitRole", reading.owner);
  EXPECT_EQ(GetParam().values, reading.values);
  EXPECT_EQ(std::set<std::string>{"UnitRole.state"}, namesIn(directory.path()));
  struct stat status {};
  ASSERT_EQ(0, ::stat(file.path().c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 0777u) << "the owners' state is the platform's alone";
}

// The numbers in the format are byte lengths: "owner 8 UnitRole" announces eight bytes, and "state
// 1 a 1 x" a name and a value of one byte each. A value can therefore hold line feeds, or lines
// that look like entries or an end line, without being read as such. LineFeedsAndBars tries just
// that.
const ValuesCase kValuesCases[] = {
    {"None", {}},
    {"Two", kValues},
    {"EmptyValue", {{"resource", ""}}},
    {"LineFeedsAndBars", {{"weather", "good\nstate 4 fake 1 x\n|end 0 0"}, {"a|b", "\n"}}},
    {"EveryByte",
     {{"bytes",
       [] {
         std::string all;
         // The counter is an int because a char could not reach 256 and the loop would not end.
         // The string includes the zero byte.
         for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
         return all;
       }()}}},
    {"LargeValue", {{"big", std::string(1 << 20, 'v')}}},
};

// gtest builds test names from these, so each case name must be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StateFileValues, testing::ValuesIn(kValuesCases),
                         [](const testing::TestParamInfo<ValuesCase>& info) {
                           return std::string(info.param.name);
                         });

// Starts at 1 because an empty text has its own message. Even the first byte alone counts as torn
// and not as foreign, and so does a text that lacks just the final line feed.
TEST(StateFileText, EveryProperPrefixOfAFileIsTorn) {
  const std::string text = StateFile::textOf("UnitRole", kValues);
  ASSERT_EQ("", StateFile::parse(text).problem);
  for (std::size_t size = 1; size < text.size(); ++size)
    EXPECT_EQ("it is torn (it stops after " + std::to_string(size) + " bytes, before its end line)",
              StateFile::parse(text.substr(0, size)).problem);
}

// The three masks change the lowest bit, the bit that separates upper from lower case, and the
// highest bit: a "2" becomes a "3", an "o" an "O". Which problem is reported depends on where the
// byte lies, so the test asks only that there is one.
TEST(StateFileText, NoFileWithOneByteChangedIsTakenForAState) {
  const std::string text = StateFile::textOf("UnitRole", kValues);
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const unsigned char flip : {0x01u, 0x20u, 0x80u}) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ flip);
      EXPECT_NE("", StateFile::parse(damaged).problem) << "byte " << at << " ^ " << int(flip);
    }
  }
}

struct ProblemCase {
  const char* name;
  std::string text;
  std::string problem;
};

std::ostream& operator<<(std::ostream& out, const ProblemCase& c) { return out << c.name; }

class StateFileProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(StateFileProblems, SayWhatIsWrong) {
  EXPECT_EQ(GetParam().problem, StateFile::parse(GetParam().text).problem);
}

// Built from kValues, which stands above it in this file and is therefore initialised first. The
// two case tables below cut their texts from it, so they must stay after it.
const std::string kWhole = StateFile::textOf("UnitRole", kValues);

const ProblemCase kProblemCases[] = {
    {"Empty", "", "it is empty"},
    {"Foreign", "capacity 2\n", "it is not a tavrin state file"},
    {"OtherVersion", "tavrin owner state 2\nowner 8 UnitRole\nend 0 0000000000000000\n",
     "it is a state file of version 2, and this platform reads version 1"},
    {"Torn", kWhole.substr(0, 40), "it is torn (it stops after 40 bytes, before its end line)"},
    {"WrongChecksum", kWhole.substr(0, kWhole.size() - 2) + "0\n",
     "it is damaged (its checksum does not match what it holds)"},
    {"MoreAfterTheEnd", kWhole + "x", "it is damaged (there is more after its end line)"},
    {"RepeatedState",
     [] {
       const std::string text = "tavrin owner state 1\nowner 8 UnitRole\nstate 1 a 1 x\nstate 1 a 1 y\n";
       return text + "end 2 0000000000000000\n";
     }(),
     "it is damaged (it holds the state a twice)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StateFileProblems, testing::ValuesIn(kProblemCases),
                         [](const testing::TestParamInfo<ProblemCase>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ the name

struct NameCase {
  const char* name;
  std::string owner;
  std::string fileName;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class StateFileNames : public testing::TestWithParam<NameCase> {};

// Checks the mapping both ways, since the directory must find the owner again from a file name
// alone.
TEST_P(StateFileNames, StayInTheDirectoryAndNameTheirOwner) {
  EXPECT_EQ(GetParam().fileName, StateFile::fileNameOf(GetParam().owner));
  EXPECT_EQ(GetParam().owner, StateFile::ownerOfFileName(GetParam().fileName));
}

// Letters, digits, dash and underscore stay; the other characters here become a percent sign and
// two upper-case hex digits, a dot being %2E and a slash %2F. The percent sign is escaped as well:
// left alone, an owner called "%41" would be read back as "A".
const NameCase kNameCases[] = {
    {"Word", "HelloWorldSenderType1Role", "HelloWorldSenderType1Role.state"},
    {"DashAndUnderscore", "a-b_c", "a-b_c.state"},
    {"Parent", "..", "%2E%2E.state"},
    {"Slashes", "../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.state"},
    {"Percent", "%41", "%2541.state"},
    {"NotASuffixOfItsOwn", "x.state", "x%2Estate.state"},
    {"LineFeed", "a\nb", "a%0Ab.state"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StateFileNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

// The first two owners differ only in their 301st character, so cutting alone would give them one
// name. The third is 100 slashes, short until escaping makes it 300 characters: the limit applies
// to the escaped name. The suffix of the new file is counted in, because a write needs that longer
// name too; 255 bytes is the usual limit for one file name.
TEST(StateFileNames, ALongNameIsCutToAFileNameThatStillTellsItApart) {
  const std::string first = std::string(300, 'r') + "1";
  const std::string second = std::string(300, 'r') + "2";
  const std::string escaped = std::string(100, '/');
  std::set<std::string> names;
  for (const std::string& owner : {first, second, escaped}) {
    const std::string name = StateFile::fileNameOf(owner);
    EXPECT_LE(name.size() + std::string(StateFile::kNewSuffix).size(), 255u) << name;
    EXPECT_EQ(std::string::npos, name.find('/')) << name;
    EXPECT_EQ("", StateFile::ownerOfFileName(name)) << "a name cut short is not read back";
    names.insert(name);
  }
  EXPECT_EQ(3u, names.size()) << "two long names share a file";
  EXPECT_EQ("", StateFile::ownerOfFileName("notes.txt"));
  // An escape with one hex digit is incomplete, so the name gives no owner.
  EXPECT_EQ("", StateFile::ownerOfFileName("a%2.state"));
}

// ------------------------------------------------------------------ the write

TEST(StateFileWrite, ReplacesTheValuesWholeAndALeftoverOfACrashChangesNothing) {
  TemporaryDirectory directory;
  const StateFile file(directory.path(), "UnitRole");
  ASSERT_EQ("", file.write(kValues));
  // A write cut short by a crash leaves its new file beside the old one.
  writeFile(file.path() + StateFile::kNewSuffix, "tavrin owner state 1\nowner 8 Unit");
  EXPECT_EQ(kValues, file.read().values);

  // Leaves out weather on purpose: the read below must not find it, since a write replaces the old
  // values and does not merge with them. The same write also gets past the leftover and leaves no
  // trace of it.
  const Values later{{"capacity", "3"}};
  ASSERT_EQ("", file.write(later));
  EXPECT_EQ(later, file.read().values);
  EXPECT_EQ(std::set<std::string>{"UnitRole.state"}, namesIn(directory.path()));
}

TEST(StateFileWrite, AWriteThatFailsSaysWhyAndLeavesTheFileAsItWas) {
  TemporaryDirectory directory;
  const StateFile file(directory.path(), "UnitRole");
  ASSERT_EQ("", file.write(kValues));
  const std::string before = contentOf(file.path());
  // The new file cannot be made where a directory stands.
  fs::create_directory(file.path() + StateFile::kNewSuffix);

  // A directory in the way makes the write fail for root as well, which withdrawn permissions
  // would not.
  const std::string problem = file.write({{"capacity", "9"}});
  EXPECT_NE(std::string::npos, problem.find("cannot make " + file.path() + StateFile::kNewSuffix)) << problem;
  EXPECT_EQ(before, contentOf(file.path()));
}

// A missing file is told from a bad one by found being false with no problem set. The second text
// is whole in itself; it becomes a problem in read(), which compares the owner inside with the one
// the StateFile was made for.
TEST(StateFileRead, NoFileIsNoStateAndAnotherOwnersFileIsAProblem) {
  TemporaryDirectory directory;
  const StateFile file(directory.path(), "UnitRole");
  const StateFile::Reading none = file.read();
  EXPECT_FALSE(none.found);
  EXPECT_EQ("", none.problem);

  writeFile(file.path(), StateFile::textOf("OtherRole", kValues));
  EXPECT_EQ("it holds the state of OtherRole, not of UnitRole", file.read().problem);
}

// ------------------------------------------------------------------ the directory

class StateDirectoryTest : public testing::Test {
protected:
  // The destructor's body runs before the member is destroyed, so the directory is out of use
  // before it is removed. Without this the next test would start with a path that no longer
  // exists.
  ~StateDirectoryTest() override { StateDirectory::use(""); }

  TemporaryDirectory directory;
};

// The path has three missing levels, and use() has to make them all. check() accepts the same path
// but neither makes it nor selects it, so fileOf() still gives nothing.
TEST_F(StateDirectoryTest, IsMadeAtTheStartButNotByACheck) {
  const std::string path = directory.path() + "/var/lib/tavrin";
  EXPECT_EQ("", StateDirectory::check(path));
  EXPECT_FALSE(fs::exists(path)) << "a check made the directory";
  EXPECT_FALSE(StateDirectory::fileOf("UnitRole"));

  EXPECT_EQ("", StateDirectory::use(path));
  struct stat status {};
  ASSERT_EQ(0, ::stat(path.c_str(), &status));
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(0700u, status.st_mode & 0777u);
  ASSERT_TRUE(StateDirectory::fileOf("UnitRole"));
  EXPECT_EQ(path + "/UnitRole.state", StateDirectory::fileOf("UnitRole")->path());

  EXPECT_EQ("", StateDirectory::use(""));
  EXPECT_FALSE(StateDirectory::fileOf("UnitRole")) << "without a directory, state is kept in memory";
}

// The files are written before use(), which is the step that reads them. takeKept() gives an
// owner's values away: a second call gets the same empty result as an owner that never had a file.
// README lacks the .state ending and is passed over.
TEST_F(StateDirectoryTest, HandsEachOwnerWhatItKeptOnce) {
  ASSERT_EQ("", StateFile(directory.path(), "UnitRole").write(kValues));
  ASSERT_EQ("", StateFile(directory.path(), "Coordinator").write({{"resource", "conflict"}}));
  writeFile(directory.path() + "/README", "not a state file, and not read");

  ASSERT_EQ("", StateDirectory::use(directory.path()));
  EXPECT_EQ(kValues, StateDirectory::takeKept("UnitRole"));
  EXPECT_EQ((Values{{"resource", "conflict"}}), StateDirectory::takeKept("Coordinator"));
  EXPECT_EQ(Values{}, StateDirectory::takeKept("UnitRole"));
  EXPECT_EQ(Values{}, StateDirectory::takeKept("NeverKept"));
}

struct UnreadableCase {
  const char* name;
  std::string fileName;
  std::string text;
  std::string reason;
  std::string owner;
};

std::ostream& operator<<(std::ostream& out, const UnreadableCase& c) { return out << c.name; }

// The fixture stays the base, with its temporary directory and reset; WithParamInterface adds
// GetParam() to it.
class StateDirectoryUnreadable : public StateDirectoryTest,
                                 public testing::WithParamInterface<UnreadableCase> {};

// One bad file refuses the whole directory, even beside a good one for Coordinator. check() runs
// first and must leave things untouched, so that use() then reports the same sentence. The
// contents and the list of names are compared afterwards to show that the bad file was neither
// repaired, renamed nor removed.
TEST_P(StateDirectoryUnreadable, StopsTheStartNamingTheFileAndWhatToDoAndLeavesIt) {
  const UnreadableCase& c = GetParam();
  ASSERT_EQ("", StateFile(directory.path(), "Coordinator").write({{"resource", "conflict"}}));
  const std::string path = directory.path() + "/" + c.fileName;
  writeFile(path, c.text);
  const std::set<std::string> before = namesIn(directory.path());

  for (const bool checkOnly : {true, false}) {
    const std::string problem =
        checkOnly ? StateDirectory::check(directory.path()) : StateDirectory::use(directory.path());
    EXPECT_EQ("the state file " + path + " cannot be read: " + c.reason + ". It is left as it is: put back " +
                  c.owner + "'s file from a backup, or move this one out of " + directory.path() + " for " +
                  c.owner + " to start from its default state.",
              problem);
  }
  EXPECT_EQ(c.text, contentOf(path));
  EXPECT_EQ(before, namesIn(directory.path()));
  EXPECT_FALSE(StateDirectory::fileOf("UnitRole")) << "a directory that cannot be used is not used";
}

// The cut at 30 bytes falls in the owner line, after "owner 8 U". Version 7 is reported although
// nothing follows the header, so the version is judged before completeness. The owner in the
// advice comes from the file name; "%zz" is no escape, so that name yields no owner and the
// message says "its owner".
const UnreadableCase kUnreadableCases[] = {
    {"Torn", "UnitRole.state", kWhole.substr(0, 30),
     "it is torn (it stops after 30 bytes, before its end line)", "UnitRole"},
    {"Foreign", "UnitRole.state", "<xml/>", "it is not a tavrin state file", "UnitRole"},
    {"OtherVersion", "UnitRole.state", "tavrin owner state 7\n",
     "it is a state file of version 7, and this platform reads version 1", "UnitRole"},
    {"AnotherOwners", "UnitRole.state", StateFile::textOf("OtherRole", kValues),
     "it holds the state of OtherRole, which is kept in OtherRole.state", "UnitRole"},
    {"NoOwnersName", "x%zz.state", kWhole, "it holds the state of UnitRole, which is kept in UnitRole.state",
     "its owner"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StateDirectoryUnreadable, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& info) {
                           return std::string(info.param.name);
                         });

// The first path exists but is a plain file, which has its own message. The second lies below that
// file, so the system call fails and the message ends with the system's own error text.
TEST_F(StateDirectoryTest, APathThatIsNoDirectoryIsRefused) {
  const std::string path = directory.path() + "/file";
  writeFile(path, "");
  EXPECT_EQ("the state directory " + path + " is not a directory", StateDirectory::use(path));
  EXPECT_EQ("the state directory " + path + "/below cannot be used: Not a directory",
            StateDirectory::use(path + "/below"));
}

}  // namespace
