#include "PropertyReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "FileText.h"
#include "Output.h"
#include "Utility.h"

namespace tavrin {

namespace {

const char* const kKeys[] = {
    "MODE",
    "PLATFORM_NAME",
    "NAMING_SERVICE",
    "COORDINATOR_REPRESENTATIVE",
    "CREATE_COORDINATOR",
    "ROLES",
    "ROLE_REPRESENTATIVES",
    "ACTORS",
    "CALL_TIMEOUT_MS",
    "LOCK_LEASE_MS",
    "COORDINATION_RETRY_MS",
    "MAX_MESSAGE_BYTES",
    "ROLE_ANSWER_TRUST_MS",
    "TLS_CA_FILE",
    "TLS_KEY_FILE",
    "TLS_KEY_PASSWORD_FILE",
    "UNIX_SOCKETS",
    "STAMP_LINES",
    "PLUGINS",
    "NAMING_CONTEXT",
    "REPRESENTATIVE_DROP_MS",
    "METRICS_ADDRESS",
    "DEAD_LETTERS",
    "CHECK_UNREACHABLE",
    "ORDERED_DELIVERY",
    "PROGRESS_LINES",
    "STATE_DIRECTORY",
    "SAMPLES",
};

const std::size_t kAssignmentSize = std::strlen(PropertyReader::kNamingServiceAssignment);

bool startsWithAssignment(const std::string& reference) {
  return reference.compare(0, kAssignmentSize, PropertyReader::kNamingServiceAssignment) == 0;
}

std::string quoted(const std::string& text) { return "\"" + Output::excerpt(text) + "\""; }

// Whether text is 1 to longest letters, digits and the characters of extra.
bool isWord(const std::string& text, std::size_t longest, const char* extra) {
  return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(extra, c) != nullptr);
  });
}

// text without the white space around it.
std::string trimmed(const std::string& text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The longest type name, and setting name, of a type setting: the longest
// name a type may have.
constexpr std::size_t kLongestTypeSettingWord = 64;

std::string joined(const std::vector<std::string>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i > 0 ? "," : "") + entries[i];
  return text;
}

// The whole file, or false with errno set. A directory opens, but reading
// it fails with EISDIR; it is told apart before that.
bool readWhole(const std::string& fileName, std::string& content) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  const bool read = FileText::readRest(fd, content);
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}

}  // namespace

PropertyReader::PropertyReader()
    : arcMode(0),
      platformName("localhost"),
      namingContext(kDefaultNamingContext),
      createCoordinator(false),
      callTimeoutMs(kDefaultCallTimeoutMs),
      lockLeaseMs(-1),
      coordinationRetryMs(kDefaultCoordinationRetryMs),
      representativeDropMs(kDefaultRepresentativeDropMs),
      maxMessageBytes(kDefaultMaxMessageBytes),
      roleAnswerTrustMs(kDefaultRoleAnswerTrustMs),
      unixSockets(false),
      stampLines(false) {}

bool PropertyReader::readFile(std::string name) {
  std::string content;
  if (!readWhole(name, content)) {
    lastReadError = std::strerror(errno);
    return false;
  }
  fileName = name;
  lastReadError.clear();
  fileRemarks.clear();
  settingsOfTypes.clear();
  applyWords(wordsOf(content));
  remarkOnValues();
  // In line order, the remarks on the file as a whole last.
  std::stable_sort(fileRemarks.begin(), fileRemarks.end(), [](const Remark& a, const Remark& b) {
    return (a.line == 0 ? INT_MAX : a.line) < (b.line == 0 ? INT_MAX : b.line);
  });
  return true;
}

bool PropertyReader::isKey(const std::string& word) {
  return std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* key) { return word == key; }) !=
         std::end(kKeys);
}

std::string PropertyReader::typeSettingProblem(const std::string& key) {
  const std::size_t dot = key.find('.');
  const std::string type = dot == std::string::npos ? key : key.substr(0, dot);
  const std::string setting = dot == std::string::npos ? "" : key.substr(dot + 1);
  const bool typeFits =
      isWord(type, kLongestTypeSettingWord, "_") && std::isalpha(static_cast<unsigned char>(type[0]));
  if (typeFits && isWord(setting, kLongestTypeSettingWord, "_")) return "";
  return "its form is <TypeName>.<setting>, a type name (a letter, then letters, digits and '_') and a "
         "setting's name (letters, digits and '_'), each of at most " +
         std::to_string(kLongestTypeSettingWord) + " characters, such as Gateway.rateLimit";
}

std::vector<PropertyReader::Word> PropertyReader::wordsOf(const std::string& content) {
  std::vector<Word> words;
  int line = 0;
  std::size_t begin = 0;
  while (begin <= content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    ++line;
    const std::string text = content.substr(begin, end - begin);
    const std::vector<std::string> lineWords = Utility::split(text);
    begin = end + 1;
    if (lineWords.empty() || lineWords.front()[0] == '#') continue;
    for (const std::string& word : lineWords) words.push_back({word, line});
    const std::string& first = lineWords.front();
    if (first.find('.') == std::string::npos || first.find('=') != std::string::npos) continue;
    // Where a key stands, a type setting, whose value is the line after its
    // key as written.
    Word& key = words[words.size() - lineWords.size()];
    key.typeSetting = true;
    key.rest = trimmed(text.substr(text.find(first) + first.size()));
  }
  return words;
}

void PropertyReader::applyWords(const std::vector<Word>& words) {
  std::size_t next = 0;
  while (next < words.size()) {
    const Word& key = words[next++];
    // The rest of the line goes with either, so the words after it keep their pairing.
    if (key.typeSetting) {
      applyTypeSetting(key);
      while (next < words.size() && words[next].line == key.line) ++next;
      continue;
    }
    if (key.text.find('=') != std::string::npos) {
      remark(key.line, quoted(key.text) +
                           " is not read: a key and its value are separated by "
                           "white space, not \"=\"; the line is ignored");
      while (next < words.size() && words[next].line == key.line) ++next;
      continue;
    }
    // A key on a later line is never taken as a value: the key before it has
    // none. Any other word is, a type setting's key too.
    const bool hasValue = next < words.size() && (words[next].line == key.line || !isKey(words[next].text));
    if (!hasValue) {
      remark(key.line, "the key " + quoted(key.text) + " has no value and is ignored");
      continue;
    }
    const Word& value = words[next++];
    if (!isKey(key.text)) {
      remark(key.line,
             "unknown key " + quoted(key.text) + "; it and its value " + quoted(value.text) + " are ignored");
      continue;
    }
    apply(key.text, value.text, key.line);
  }
}

void PropertyReader::apply(const std::string& key, const std::string& value, int line) {
  if (key == "MODE") {
    arcMode = parseMode(value);
    modeWord = value;
    modeLine = line;
  } else if (key == "PLATFORM_NAME") {
    platformName = value;
    platformNameLine = line;
  } else if (key == "NAMING_SERVICE") {
    if (namingServiceOrigin.empty()) {
      namingService = value;
      namingServiceLine = line;
    }
  } else if (key == "NAMING_CONTEXT") {
    namingContext = value;
    namingContextLine = line;
  } else if (key == "COORDINATOR_REPRESENTATIVE") {
    coordinatorRepresentative = value;
  } else if (key == "CREATE_COORDINATOR") {
    createCoordinator = parseYesNo(key, value, line);
  } else if (key == "ROLES") {
    parseRoles(value);
  } else if (key == "ROLE_REPRESENTATIVES") {
    parseRoleReps(value);
  } else if (key == "ACTORS") {
    parseActors(value);
  } else if (key == "CALL_TIMEOUT_MS") {
    parseWholeNumber(key, value, line, 0, "milliseconds", "0 waits for ever", callTimeoutMs);
  } else if (key == "LOCK_LEASE_MS") {
    parseWholeNumber(key, value, line, 1, "milliseconds", "at least 1", lockLeaseMs);
  } else if (key == "COORDINATION_RETRY_MS") {
    parseWholeNumber(key, value, line, 1, "milliseconds", "at least 1", coordinationRetryMs);
  } else if (key == "REPRESENTATIVE_DROP_MS") {
    parseWholeNumber(key, value, line, 1, "milliseconds", "at least 1", representativeDropMs);
  } else if (key == "MAX_MESSAGE_BYTES") {
    parseWholeNumber(key, value, line, kSmallestMaxMessageBytes, "bytes", "at least 8192", maxMessageBytes);
  } else if (key == "ROLE_ANSWER_TRUST_MS") {
    parseWholeNumber(key, value, line, 0, "milliseconds", "0 asks for every message", roleAnswerTrustMs);
  } else if (key == "TLS_CA_FILE") {
    tlsCaFile = value;
  } else if (key == "TLS_KEY_FILE") {
    tlsKeyFile = value;
  } else if (key == "TLS_KEY_PASSWORD_FILE") {
    tlsKeyPasswordFile = value;
  } else if (key == "UNIX_SOCKETS") {
    unixSockets = parseYesNo(key, value, line);
  } else if (key == "STAMP_LINES") {
    stampLines = parseYesNo(key, value, line);
  } else if (key == "PLUGINS") {
    plugins = Utility::split(value, ',');
  } else if (key == "METRICS_ADDRESS") {
    metricsAddress = value;
  } else if (key == "PROGRESS_LINES") {
    progressLines = parseYesNo(key, value, line);
  } else if (key == "SAMPLES") {
    samples = parseYesNo(key, value, line);
  } else if (key == "ORDERED_DELIVERY") {
    orderedDelivery = parseYesNo(key, value, line);
  } else if (key == "DEAD_LETTERS") {
    deadLetters = value;
  } else if (key == "STATE_DIRECTORY") {
    stateDirectory = value;
  } else if (key == "CHECK_UNREACHABLE") {
    if (value != "deliver" && value != "refuse")
      remark(line, "CHECK_UNREACHABLE is deliver or refuse; " + quoted(value) + " counts as deliver");
    refuseUnchecked = value == "refuse";
  }
}

void PropertyReader::applyTypeSetting(const Word& key) {
  if (const std::string problem = typeSettingProblem(key.text); !problem.empty()) {
    remark(key.line, quoted(key.text) + " is no type setting: " + problem + "; the line is ignored");
    return;
  }
  if (key.rest.empty()) {
    remark(key.line, "the type setting " + key.text + " has no value on its line and is ignored");
    return;
  }
  const std::size_t dot = key.text.find('.');
  TypeSetting setting{key.text.substr(0, dot), key.text.substr(dot + 1), key.rest, key.line};
  const auto earlier = std::find_if(
      settingsOfTypes.begin(), settingsOfTypes.end(),
      [&](const TypeSetting& given) { return given.type == setting.type && given.name == setting.name; });
  if (earlier != settingsOfTypes.end()) {
    remark(key.line, key.text + " is given again, after line " + std::to_string(earlier->line) +
                         ": this line's value " + quoted(setting.value) + " is the one in effect");
    settingsOfTypes.erase(earlier);
  }
  settingsOfTypes.push_back(std::move(setting));
}

void PropertyReader::remarkOnValues() {
  if (arcMode == 1 || arcMode == 2) {
    remark(modeLine, "MODE " + modeWord +
                         " has no representatives (only FDM ones exist): messages "
                         "of actors in roles are still delivered, but their checks go to " +
                         modeWord + " representatives that no platform has, and fail; use MODE FDM");
  } else if (arcMode == -1) {
    remark(modeLine, "MODE " + quoted(modeWord) +
                         " is none of FDM, PDM and FCM: no mode is set, and "
                         "the checks of messages of actors in roles go to representatives that no "
                         "platform has, and fail; use MODE FDM");
  }
  if (coordinatorRepresentative.empty())
    remark(0,
           "no COORDINATOR_REPRESENTATIVE is set: the platform has no coordinator "
           "representative, so the role representatives of this platform have none to ask");
}

void PropertyReader::remark(int line, std::string text) { fileRemarks.push_back({line, std::move(text)}); }

std::string PropertyReader::describe(const Remark& remark) const {
  const std::string where = remark.line > 0 ? fileName + ":" + std::to_string(remark.line) : fileName;
  return where + ": warning: " + remark.text;
}

std::string PropertyReader::assignedNamingService(const std::string& reference) {
  return startsWithAssignment(reference) ? reference : kNamingServiceAssignment + reference;
}

void PropertyReader::overrideNamingService(const std::string& reference, const std::string& from) {
  namingService = assignedNamingService(reference);
  namingServiceOrigin = from;
  namingServiceLine = 0;
}

std::string PropertyReader::namingServiceProblem() const {
  if (namingService.empty()) {
    const std::string file = fileName.empty() ? "the properties file" : fileName;
    return "no Naming Service is named: give NAMING_SERVICE in " + file +
           ", the --naming-service option or the TAVRIN_NAMING_SERVICE variable";
  }
  if (startsWithAssignment(namingService) && namingService.size() > kAssignmentSize) return "";
  const std::string where =
      namingServiceLine > 0 ? fileName + ":" + std::to_string(namingServiceLine) + ": " : "";
  return where + "NAMING_SERVICE " + quoted(namingService) +
         " is not of the form NameService=<object URL>, such as "
         "NameService=corbaloc::127.0.0.1:2809/NameService";
}

std::string PropertyReader::namingServiceSource() const {
  if (!namingServiceOrigin.empty()) return namingServiceOrigin;
  if (namingServiceLine > 0) return "NAMING_SERVICE in " + fileName + ":" + std::to_string(namingServiceLine);
  return "";
}

std::string PropertyReader::describeNamingService(const std::string& reference, const std::string& from) {
  const std::string address = startsWithAssignment(reference) ? reference.substr(kAssignmentSize) : reference;
  return "the Naming Service " + Output::excerpt(address) + (from.empty() ? "" : " (from " + from + ")");
}

std::string PropertyReader::namingContextProblem(const std::string& name) {
  if (isWord(name, kLongestNamingContext, "-_")) return "";
  return quoted(name) + " is not a naming context name: it takes 1 to " +
         std::to_string(kLongestNamingContext) + " letters, digits, '-' and '_', such as " +
         kDefaultNamingContext;
}

std::string PropertyReader::atLine(int line, const std::string& key, const std::string& problem) const {
  if (problem.empty()) return "";
  const std::string where = line > 0 ? fileName + ":" + std::to_string(line) + ": " : "";
  return where + key + " " + problem;
}

std::string PropertyReader::namingContextProblem() const {
  return atLine(namingContextLine, "NAMING_CONTEXT", namingContextProblem(namingContext));
}

std::string PropertyReader::metricsAddressProblem(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const bool plainHost = !host.empty() && host.find_first_of(":[]") == std::string::npos;
  const bool hostFits = (bracketed || plainHost) && isWord(host, host.size(), ".-:[]");
  const bool portFits = isWord(port, 5, "") &&
                        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        std::stoi(port) <= 65535;
  if (hostFits && portFits) return "";
  return "the metrics address " + quoted(address) +
         " is not one HOST:PORT (such as 127.0.0.1:9464, or [::1]:9464; port 0 takes a free one)";
}

std::string PropertyReader::platformNameProblem(const std::string& name) {
  if (isWord(name, kLongestPlatformName, "-_.")) return "";
  return quoted(name) + " is not a platform name: it takes 1 to " + std::to_string(kLongestPlatformName) +
         " letters, digits, '-', '_' and '.', so that a UAN (uan:<Type>:<platform>:<n>) and the "
         "coordination events read one way only, such as localhost";
}

std::string PropertyReader::platformNameProblem() const {
  return atLine(platformNameLine, "PLATFORM_NAME", platformNameProblem(platformName));
}

std::vector<std::string> PropertyReader::settings() const {
  std::vector<std::string> lines;
  const auto setting = [&](const std::string& key, const std::string& value) {
    lines.push_back(value.empty() ? "# " + key + " is not set" : key + " " + value);
  };
  const char* const modes[] = {"FDM", "PDM", "FCM"};
  setting("MODE", arcMode >= 0 && arcMode <= 2 ? modes[arcMode] : "");
  setting("PLATFORM_NAME", platformName);
  if (!namingServiceOrigin.empty()) lines.push_back("# NAMING_SERVICE from " + namingServiceOrigin);
  setting("NAMING_SERVICE", namingService);
  setting("NAMING_CONTEXT", namingContext);
  setting("CREATE_COORDINATOR", createCoordinator ? "YES" : "NO");
  setting("COORDINATOR_REPRESENTATIVE", coordinatorRepresentative);
  setting("ROLES", joined(roles));
  setting("ROLE_REPRESENTATIVES", joined(roleRepresentatives));
  setting("ACTORS", joined(actors));
  setting("CALL_TIMEOUT_MS", std::to_string(callTimeoutMs));
  setting("LOCK_LEASE_MS", std::to_string(getLockLeaseMs()));
  setting("COORDINATION_RETRY_MS", std::to_string(coordinationRetryMs));
  setting("REPRESENTATIVE_DROP_MS", std::to_string(representativeDropMs));
  setting("MAX_MESSAGE_BYTES", std::to_string(maxMessageBytes));
  setting("ROLE_ANSWER_TRUST_MS", std::to_string(roleAnswerTrustMs));
  // File names only: what the files hold is never printed.
  setting("TLS_CA_FILE", getTlsCaFile());
  setting("TLS_KEY_FILE", getTlsKeyFile());
  setting("TLS_KEY_PASSWORD_FILE", getTlsKeyPasswordFile());
  setting("UNIX_SOCKETS", unixSockets ? "YES" : "NO");
  setting("STAMP_LINES", stampLines ? "YES" : "NO");
  setting("PLUGINS", joined(getPlugins()));
  setting("METRICS_ADDRESS", metricsAddress);
  setting("PROGRESS_LINES", progressLines ? "YES" : "NO");
  setting("ORDERED_DELIVERY", orderedDelivery ? "YES" : "NO");
  setting("DEAD_LETTERS", deadLetters);
  setting("CHECK_UNREACHABLE", refuseUnchecked ? "refuse" : "deliver");
  setting("SAMPLES", samples ? "YES" : "NO");
  setting("STATE_DIRECTORY", getStateDirectory());
  return lines;
}

std::vector<std::string> PropertyReader::startupTypeNames() const {
  std::vector<std::string> names{coordinatorRepresentative};
  for (const std::vector<std::string>* list : {&roles, &roleRepresentatives, &actors})
    names.insert(names.end(), list->begin(), list->end());
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

bool PropertyReader::parseYesNo(const std::string& key, const std::string& value, int line) {
  if (value != "YES" && value != "NO")
    remark(line, key + " is YES or NO, in capitals; " + quoted(value) + " counts as NO");
  return value == "YES";
}

int PropertyReader::parseMode(std::string value) {
  if (value == "FDM") return 0;
  if (value == "PDM") return 1;
  if (value == "FCM") return 2;
  return -1;
}

void PropertyReader::parseRoles(std::string value) { roles = Utility::split(value, ','); }

void PropertyReader::parseRoleReps(std::string value) { roleRepresentatives = Utility::split(value, ','); }

void PropertyReader::parseActors(std::string value) { actors = Utility::split(value, ','); }

void PropertyReader::parseWholeNumber(const std::string& key, const std::string& value, int line,
                                      long minimum, const char* unit, const char* range, int& target) {
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  // The whole word must be the number: a null character inside it ends strtol early.
  const bool whole = !value.empty() && end == value.c_str() + value.size();
  if (!whole || errno == ERANGE || parsed < minimum || parsed > INT_MAX) {
    const std::string kept = target < 0 ? "the default" : std::to_string(target);
    remark(line, key + " must be a whole number of " + unit + " (" + range + "); ignoring \"" +
                     Output::excerpt(value) + "\" and keeping " + kept);
    return;
  }
  target = static_cast<int>(parsed);
}

std::string PropertyReader::fromFileFolder(const std::string& path) const {
  if (path.empty() || path[0] == '/') return path;
  const std::size_t slash = fileName.rfind('/');
  return (slash == std::string::npos ? "./" : fileName.substr(0, slash + 1)) + path;
}

std::string PropertyReader::tlsFilePath(const std::string& value) const {
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  const bool credentialName =
      !value.empty() && value != "." && value != ".." && value.find('/') == std::string::npos;
  if (credentials != nullptr && *credentials != '\0' && credentialName) {
    const std::string credential = std::string(credentials) + "/" + value;
    struct stat status {};
    if (::stat(credential.c_str(), &status) == 0) return credential;
  }
  return fromFileFolder(value);
}

std::vector<std::string> PropertyReader::getPlugins() const {
  std::vector<std::string> files;
  for (const std::string& plugin : plugins)
    if (!plugin.empty()) files.push_back(fromFileFolder(plugin));
  return files;
}

int PropertyReader::getLockLeaseMs() const {
  if (lockLeaseMs > 0) return lockLeaseMs;
  if (callTimeoutMs == 0) return kDefaultLockLeaseMs;
  return static_cast<int>(std::min<long long>(2LL * callTimeoutMs, INT_MAX));
}

}  // namespace tavrin
