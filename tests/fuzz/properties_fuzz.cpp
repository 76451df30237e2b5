// The properties reader on any file content: PropertyReader::readFile, then
// every getter, compared with the pairs taken from the same words here.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "PropertyReader.h"
#include "Utility.h"

using namespace tavrin;

namespace {

struct Expected {
  int mode = 0;
  std::string platformName = "localhost";
  std::string namingService;
  std::string coordinatorRepresentative;
  bool createCoordinator = false;
  std::vector<std::string> roles;
  std::vector<std::string> roleRepresentatives;
  std::vector<std::string> actors;
  int callTimeoutMs = PropertyReader::kDefaultCallTimeoutMs;
  int lockLeaseMs = -1;
  int coordinationRetryMs = PropertyReader::kDefaultCoordinationRetryMs;

  // An unset lease follows the call timeout.
  int lease() const {
    if (lockLeaseMs > 0) return lockLeaseMs;
    if (callTimeoutMs == 0) return PropertyReader::kDefaultLockLeaseMs;
    return static_cast<int>(std::min<long long>(2LL * callTimeoutMs, INT_MAX));
  }
};

// A whole number of milliseconds: an optional sign, then only digits, with a
// value from 0 to INT_MAX.
bool wholeMilliseconds(const std::string& text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long parsed = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    parsed = parsed * 10 + (text[i] - '0');
    if (parsed > INT_MAX) return false;
  }
  if (negative && parsed != 0) return false;
  value = static_cast<int>(parsed);
  return true;
}

// The key/value pairs of the content: words of the lines whose first word
// does not start with "#"; a word holding "=" where a key stands, or the
// first word of a line holding "." there (a type's setting), drops the rest
// of its line; a known key on a later line is never a value.
std::vector<std::pair<std::string, std::string>> pairsOf(const std::string& content) {
  std::vector<std::pair<std::string, int>> words;
  const std::vector<std::string> lines = Utility::split(content, '\n');
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const std::vector<std::string> lineWords = Utility::split(lines[line]);
    if (lineWords.empty() || lineWords[0][0] == '#') continue;
    for (const std::string& word : lineWords) words.emplace_back(word, static_cast<int>(line));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = 0;
  while (i < words.size()) {
    const bool firstOnLine = i == 0 || words[i - 1].second != words[i].second;
    const auto& key = words[i++];
    if (key.first.find('=') != std::string::npos ||
        (firstOnLine && key.first.find('.') != std::string::npos)) {
      while (i < words.size() && words[i].second == key.second) ++i;
      continue;
    }
    if (i == words.size() || (words[i].second != key.second && PropertyReader::isKey(words[i].first)))
      continue;
    pairs.emplace_back(key.first, words[i++].first);
  }
  return pairs;
}

Expected expectedFor(const std::string& content) {
  Expected e;
  for (const auto& pair : pairsOf(content)) {
    const std::string& key = pair.first;
    const std::string& value = pair.second;
    if (key == "MODE") {
      e.mode = value == "FDM" ? 0 : value == "PDM" ? 1 : value == "FCM" ? 2 : -1;
    } else if (key == "PLATFORM_NAME") {
      e.platformName = value;
    } else if (key == "NAMING_SERVICE") {
      e.namingService = value;
    } else if (key == "COORDINATOR_REPRESENTATIVE") {
      e.coordinatorRepresentative = value;
    } else if (key == "CREATE_COORDINATOR") {
      e.createCoordinator = value == "YES";
    } else if (key == "ROLES") {
      e.roles = Utility::split(value, ',');
    } else if (key == "ROLE_REPRESENTATIVES") {
      e.roleRepresentatives = Utility::split(value, ',');
    } else if (key == "ACTORS") {
      e.actors = Utility::split(value, ',');
    } else if (key == "CALL_TIMEOUT_MS") {
      wholeMilliseconds(value, e.callTimeoutMs);
    } else if (key == "LOCK_LEASE_MS" || key == "COORDINATION_RETRY_MS") {
      int& target = key == "LOCK_LEASE_MS" ? e.lockLeaseMs : e.coordinationRetryMs;
      int parsed = 0;
      if (wholeMilliseconds(value, parsed) && parsed >= 1) target = parsed;
    }
  }
  return e;
}

std::string filePath() {
  static std::string path;
  if (path.empty()) {
    // A memory file system when there is one: the file is rewritten per input.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmpdir && *tmpdir ? tmpdir : "/tmp";
    const std::string pattern = dir + "/tavrin-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    path = name.data();
    static struct Remover {
      ~Remover() { std::remove(path.c_str()); }
    } remover;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = filePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  PropertyReader reader;
  FUZZ_CHECK(reader.readFile(path));
  const Expected e = expectedFor(std::string(reinterpret_cast<const char*>(data), size));

  FUZZ_CHECK(reader.getMode() == e.mode);
  FUZZ_CHECK(reader.getPlatformName() == e.platformName);
  FUZZ_CHECK(reader.getNamingService() == e.namingService);
  FUZZ_CHECK(reader.getCoordinatorRepresentative() == e.coordinatorRepresentative);
  FUZZ_CHECK(reader.getCreateCoordinator() == e.createCoordinator);
  FUZZ_CHECK(reader.getCallTimeoutMs() == e.callTimeoutMs);
  FUZZ_CHECK(reader.getLockLeaseMs() == e.lease());
  FUZZ_CHECK(reader.getCoordinationRetryMs() == e.coordinationRetryMs);
  std::vector<std::string> list{"left over"};
  reader.getRoles(list);
  FUZZ_CHECK(list == e.roles);
  reader.getRoleRepresentatives(list);
  FUZZ_CHECK(list == e.roleRepresentatives);
  reader.getActors(list);
  FUZZ_CHECK(list == e.actors);

  // A second file read on top keeps what the second file does not set.
  FUZZ_CHECK(reader.readFile(path));
  FUZZ_CHECK(reader.getPlatformName() == e.platformName);
  // A file that is not there: false, and nothing changes.
  FUZZ_CHECK(!reader.readFile(path + ".missing"));
  FUZZ_CHECK(reader.getNamingService() == e.namingService);
  return 0;
}
