/*
 * Runs PluginTrust::check against an imagined file tree, whose owners and modes come from a
 * callback instead of the disk. The table names just what differs from a tree owned by root with
 * mode 0755, and the parameterised test lays those differences over the defaults. A trusted case
 * is judged by the order of the paths asked for, a refused one by the exact text of its reason.
 * Two further tests cover a callback that fails and a relative path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "PluginTrust.h"

using namespace tavrin;

namespace {

// Both uids also stand as literals in the expected texts of the table, so a change here must be
// made there too.
constexpr uid_t kPlatformUser = 1000;
constexpr uid_t kOtherUser = 1001;
// Must stay above kTrustCases, which builds its texts from it when the program starts: within one
// file such objects are initialised in the order they are written.
const std::string kPlugin = "/opt/app/lib/libmeter.so";

// Gives the file type and the permission bits in one mode, as stat does. Permissions are octal, so
// the leading zero matters; the owner is root unless given.
PluginTrust::Facts file(mode_t permissions, uid_t owner = 0) { return {S_IFREG | permissions, owner}; }
PluginTrust::Facts folder(mode_t permissions, uid_t owner = 0) { return {S_IFDIR | permissions, owner}; }

// A path whose elements are all root's and writable by root alone, but for
// the case's own.
struct TrustCase {
  const char* name;
  // Keyed by the exact path that check asks for. A misspelt key is never looked up, and the case
  // then runs on the defaults.
  std::map<std::string, PluginTrust::Facts> differences;
  // "" when the plugin is trusted, else the reason's text.
  std::string refusal;
};

// GoogleTest prints a parameter with this operator, so a failure shows the case's name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TrustCase& c) { return out << c.name; }

class Trust : public testing::TestWithParam<TrustCase> {};

TEST_P(Trust, JudgesTheFileAndEveryFolderUpToTheRoot) {
  const TrustCase& c = GetParam();
  std::vector<std::string> examined;
  const auto examine = [&](const std::string& path) -> Expected<PluginTrust::Facts> {
    // Recorded before the answer is chosen, so that the list shows the order of the walk as well
    // as its extent.
    examined.push_back(path);
    const auto difference = c.differences.find(path);
    if (difference != c.differences.end()) return difference->second;
    return path == kPlugin ? file(0755) : folder(0755);
  };
  const Expected<void> trusted = PluginTrust::check(kPlugin, kPlatformUser, examine);
  if (c.refusal.empty()) {
    EXPECT_TRUE(trusted) << trusted.error().reason;
    // The file comes first, then each parent up to and including "/": five paths, none asked for
    // twice.
    EXPECT_EQ(examined, (std::vector<std::string>{kPlugin, "/opt/app/lib", "/opt/app", "/opt", "/"}));
  } else {
    // Has to end the test on failure, since error() is read next.
    ASSERT_FALSE(trusted);
    EXPECT_EQ(c.refusal, trusted.error().reason);
  }
}

// The sticky bit excuses a shared folder but not its owner: 01777 passes for root and is refused
// for uid 1001. Where a folder breaks both rules, as 0777 owned by uid 1001 does, the writability
// is what gets reported. Modes are expected as four octal digits without the file type, so 01666
// reads "mode 1666".
const TrustCase kTrustCases[] = {
    {"AllRootsAndWritableByTheOwnerAlone", {}, ""},
    {"FileAndFolderOfThePlatformsUser",
     {{kPlugin, file(0700, kPlatformUser)}, {"/opt/app", folder(0700, kPlatformUser)}},
     ""},
    {"FileOfAnotherUser",
     {{kPlugin, file(0644, kOtherUser)}},
     "its file " + kPlugin + " is owned by uid 1001, who is neither root nor the platform's user (uid 1000)"},
    {"WorldWritableFile",
     {{kPlugin, file(0666)}},
     "its file " + kPlugin + " is writable by others than its owner and root (mode 0666)"},
    {"GroupWritableFile",
     {{kPlugin, file(0775, kPlatformUser)}},
     "its file " + kPlugin + " is writable by others than its owner and root (mode 0775)"},
    {"StickyBitOnTheFileExcusesNothing",
     {{kPlugin, file(01666)}},
     "its file " + kPlugin + " is writable by others than its owner and root (mode 1666)"},
    {"GroupWritableFolder",
     {{"/opt/app/lib", folder(0775)}},
     "the folder /opt/app/lib on its path is writable by others than its owner and root and has no sticky "
     "bit "
     "(mode 0775)"},
    {"WorldWritableRoot",
     {{"/", folder(0777)}},
     "the folder / on its path is writable by others than its owner and root and has no sticky bit (mode "
     "0777)"},
    {"FolderOfAnotherUser",
     {{"/opt", folder(0755, kOtherUser)}},
     "the folder /opt on its path is owned by uid 1001, who is neither root nor the platform's user (uid "
     "1000)"},
    {"StickySharedFolder", {{"/opt/app", folder(01777)}}, ""},
    {"StickySharedFolderOfAnotherUser",
     {{"/opt/app", folder(01777, kOtherUser)}},
     "the folder /opt/app on its path is owned by uid 1001, who is neither root nor the platform's user (uid "
     "1000)"},
    {"BelowAStickyFolderEachFolderStillCounts",
     {{"/opt", folder(01777)}, {"/opt/app", folder(0777, kOtherUser)}},
     "the folder /opt/app on its path is writable by others than its owner and root and has no sticky bit "
     "(mode 0777)"},
    {"InAStickyFolderTheFileStillCounts",
     {{"/opt/app/lib", folder(01777)}, {kPlugin, file(0644, kOtherUser)}},
     "its file " + kPlugin + " is owned by uid 1001, who is neither root nor the platform's user (uid 1000)"},
};

INSTANTIATE_TEST_SUITE_P(Table, Trust, testing::ValuesIn(kTrustCases),
                         [](const testing::TestParamInfo<TrustCase>& info) {
                           // Becomes part of the test's name, so case names must be unique and
                           // free of blanks and punctuation.
                           return std::string(info.param.name);
                         });

TEST(TrustOfAPath, WhatCannotBeExaminedIsNotTrusted) {
  const auto examine = [](const std::string& path) -> Expected<PluginTrust::Facts> {
    // The callback's own text is expected back unchanged as the reason for the refusal.
    if (path == "/opt/app") return Failure{"/opt/app cannot be examined: Permission denied"};
    return path == kPlugin ? file(0755) : folder(0755);
  };
  const Expected<void> trusted = PluginTrust::check(kPlugin, kPlatformUser, examine);
  ASSERT_FALSE(trusted);
  EXPECT_EQ("/opt/app cannot be examined: Permission denied", trusted.error().reason);
}

TEST(TrustOfAPath, AnUnresolvedPathIsNotTrusted) {
  // Answers root and 0755 whatever the path, so neither owner nor permissions can explain the
  // refusal.
  const auto examine = [](const std::string&) -> Expected<PluginTrust::Facts> { return file(0755); };
  EXPECT_FALSE(PluginTrust::check("lib/libmeter.so", kPlatformUser, examine));
}

}  // namespace
