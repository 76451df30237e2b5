/*
 * Turns a properties file into typed settings and collects what it could not use as remarks, so
 * that only an unreadable file makes the reading fail. The content goes from text to words with
 * line numbers, from words to fields and type settings, and then through checks that need the
 * finished values. One table of keys drives defaults, parsing and printing through pointers to
 * members, so a key's field is filled by its table entry. Relative paths are stored as given and
 * resolved against the file's folder when they are asked for, which needs the file's name to be
 * known by then.
 */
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

const std::size_t kAssignmentSize = std::strlen(PropertyReader::kNamingServiceAssignment);

bool startsWithAssignment(const std::string& reference) {
  return reference.compare(0, kAssignmentSize, PropertyReader::kNamingServiceAssignment) == 0;
}

// The excerpt shows control bytes as \xHH and cuts long text, so a value from the file can neither
// break a remark's line nor swamp it.
std::string quoted(const std::string& text) { return "\"" + Output::excerpt(text) + "\""; }

// Whether text is 1 to longest letters, digits and the characters of extra.
bool isWord(const std::string& text, std::size_t longest, const char* extra) {
  return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), [&](char c) {
    // strchr also finds the null that ends extra, so without the test for it a null character in
    // text would pass as an allowed one. Comparing ranges keeps the answer independent of the
    // locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(extra, c) != nullptr);
  });
}

// text without the white space around it.
std::string trimmed(const std::string& text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  // base() of the reverse search points just behind the last character that is not blank. For text
  // of blanks only, first is the end and last the beginning, so the comparison yields "" instead
  // of a backward range.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The longest type name, and setting name, of a type setting: the longest
// name a type may have.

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
  // close may overwrite errno, so the reason for a failed read is carried across it to the caller,
  // which words it with strerror.
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}

}  // namespace

// One row of the key table: a key's name, how its value is read and which field of the reader it
// fills. Because the fields are pointers to members, one shared table serves every reader. The
// factory functions set only the pointers that their form uses and leave the others null; apply()
// and inEffect() pick a pointer by the form, so a form and its pointer must be set together.
struct PropertyReader::Key {
  Key(std::string keyName, Form keyForm, std::string startValue, std::string keyHelp)
      : name(std::move(keyName)), form(keyForm), byDefault(std::move(startValue)), help(std::move(keyHelp)) {}

  std::string name;
  Form form;
  // What the reader starts from, as the file would give it; "" for nothing.
  std::string byDefault;
  std::string help;
  // The field the value goes to: text for the forms of one word (Mode: the
  // word as written), flag for YesNo and Choice, number for Number (Mode:
  // the mode), list for the lists.
  std::string PropertyReader::*text = nullptr;
  bool PropertyReader::*flag = nullptr;
  int PropertyReader::*number = nullptr;
  std::vector<std::string> PropertyReader::*list = nullptr;
  // Where the value stood, for the checks made once the file is read.
  int PropertyReader::*line = nullptr;
  // Word: what the word is.
  std::string what;
  // Number: the smallest value, the unit and the range as a remark words it.
  long minimum = 0;
  std::string unit;
  std::string range;
  // Choice: the word that anything else counts as, and the other.
  std::string off = "NO";
  std::string on = "YES";
  // A value in effect that other keys decide while this one is not given,
  // and its default as the manual page words it.
  int (PropertyReader::*derived)() const = nullptr;
  std::string derivedDefault;

  static Key mode(std::string help) {
    // Both the word and its number are stored: an unknown word gives the number -1, and the word
    // itself is then still there for the remark to quote.
    Key key{"MODE", Form::Mode, "FDM", std::move(help)};
    key.text = &PropertyReader::modeWord;
    key.number = &PropertyReader::arcMode;
    key.line = &PropertyReader::modeLine;
    return key;
  }
  // Paths and the Naming Service come through here too, with another form, since they also store a
  // single string. The description in what is shown for Form::Word alone.
  static Key oneWord(std::string name, std::string PropertyReader::*field, std::string byDefault,
                     std::string what, std::string help, Form form = Form::Word) {
    Key key{std::move(name), form, std::move(byDefault), std::move(help)};
    key.text = field;
    key.what = std::move(what);
    return key;
  }
  static Key path(std::string name, std::string PropertyReader::*field, Form form, std::string help) {
    return oneWord(std::move(name), field, "", "", std::move(help), form);
  }
  static Key yesNo(std::string name, bool PropertyReader::*field, std::string byDefault, std::string help) {
    Key key{std::move(name), Form::YesNo, std::move(byDefault), std::move(help)};
    key.flag = field;
    return key;
  }
  static Key choice(std::string name, bool PropertyReader::*field, std::string off, std::string on,
                    std::string help) {
    // off is copied here, because it is still needed below as the word for false. The default of a
    // choice and the word that stands for false are therefore the same.
    Key key = yesNo(std::move(name), field, off, std::move(help));
    key.form = Form::Choice;
    key.off = std::move(off);
    key.on = std::move(on);
    return key;
  }
  static Key commaList(std::string name, std::vector<std::string> PropertyReader::*field, Form form,
                       std::string help) {
    Key key{std::move(name), form, "", std::move(help)};
    key.list = field;
    return key;
  }
  static Key wholeNumber(std::string name, int PropertyReader::*field, int byDefault, long minimum,
                         std::string unit, std::string range, std::string help) {
    // A negative byDefault means that there is none: it becomes "", and startFrom() then puts -1
    // in the field, as for LOCK_LEASE_MS. A default of 5000 would become the text "5000" and be
    // parsed like a value from the file.
    Key key{std::move(name), Form::Number, byDefault < 0 ? "" : std::to_string(byDefault), std::move(help)};
    key.number = field;
    key.minimum = minimum;
    key.unit = std::move(unit);
    key.range = std::move(range);
    return key;
  }
  // Works on a temporary and moves it on, so that a table entry is built in one expression. For a
  // key without this call, line stays null and apply() records no line.
  Key at(int PropertyReader::*valueLine) && {
    line = valueLine;
    return std::move(*this);
  }
  // The getter is called whether or not the file gave a number, so it must itself put a given
  // value first, as getLockLeaseMs() does.
  Key derivedBy(int (PropertyReader::*inEffect)() const, std::string byDefault) && {
    derived = inEffect;
    derivedDefault = std::move(byDefault);
    return std::move(*this);
  }

  // What the value is: the remarks say it, and so does the manual page.
  std::string value() const {
    switch (form) {
      case Form::Mode:
        return "FDM, PDM or FCM";
      case Form::Word:
        return what;
      case Form::NamingService:
        return std::string(kNamingServiceAssignment) + " followed by an object URL or IOR, such as " +
               kNamingServiceAssignment + "corbaloc::127.0.0.1:2809/NameService";
      case Form::YesNo:
        return "YES or NO, in capitals";
      case Form::Choice:
        return off + " or " + on;
      case Form::List:
        return "a comma-separated list";
      case Form::PathList:
        return "a comma-separated list of paths, a relative one taken from the properties file's folder";
      case Form::Number:
        return "a whole number of " + unit + " (" + range + ")";
      case Form::Path:
        return "a path, a relative one taken from the properties file's folder";
      case Form::TlsFile:
        return "a path, a relative one taken from the properties file's folder; a bare name of a credential "
               "in "
               "$CREDENTIALS_DIRECTORY is that credential";
    }
    return "";
  }

  // A derived default is wording for the reader of the manual, not a value, so it is kept apart
  // from byDefault, which startFrom() parses.
  std::string documentedDefault() const { return derived != nullptr ? derivedDefault : byDefault; }

  void startFrom(PropertyReader& reader) const {
    if (!byDefault.empty()) {
      apply(reader, byDefault, 0);
      return;
    }
    if (text != nullptr) reader.*text = "";
    if (list != nullptr) (reader.*list).clear();
    if (flag != nullptr) reader.*flag = false;
    // Not given: a derived number follows the keys it is derived from.
    if (number != nullptr) reader.*number = -1;
  }

  void apply(PropertyReader& reader, const std::string& given, int at) const {
    switch (form) {
      case Form::Mode:
        // An unknown word is not reported here but by remarkOnValues() once the whole file is
        // read, so a later MODE line can still replace it without a remark.
        reader.*number = parseMode(given);
        reader.*text = given;
        break;
      case Form::Word:
      case Form::Path:
      case Form::TlsFile:
        reader.*text = given;
        break;
      case Form::NamingService:
        // A reference given outside the file wins over the file's.
        if (!reader.namingServiceOrigin.empty()) return;
        // The return above also skips the recording of the line at the end, so namingServiceLine
        // keeps the 0 from overrideNamingService() and no message points into the file for a
        // reference from outside.
        reader.*text = given;
        break;
      case Form::YesNo:
      case Form::Choice:
        // The comparison is exact, so "yes" counts as NO. Unlike a refused number, which keeps the
        // earlier value, a refused word still sets the flag to false, even after an earlier YES.
        if (given != off && given != on)
          reader.remark(at, name + " is " + value() + "; " + quoted(given) + " counts as " + off);
        reader.*flag = given == on;
        break;
      case Form::List:
      case Form::PathList:
        reader.*list = Utility::split(given, ',');
        break;
      case Form::Number:
        applyNumber(reader, given, at);
        break;
    }
    if (line != nullptr) reader.*line = at;
  }

  // Anything but a whole number in range is a remark and keeps what was.
  void applyNumber(PropertyReader& reader, const std::string& given, int at) const {
    int& target = reader.*number;
    // strtol reports an overflow by setting ERANGE but does not clear errno on success, so an old
    // ERANGE would otherwise be taken for this number's.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(given.c_str(), &end, 10);
    // The whole word must be the number: a null character inside it ends strtol early.
    const bool whole = !given.empty() && end == given.c_str() + given.size();
    // Where long has 64 bits, 3000000000 parses without ERANGE and does not fit an int, so INT_MAX
    // is tested as well. For "250ms" end stops at the "m", so the value is refused instead of
    // being read as 250.
    if (!whole || errno == ERANGE || parsed < minimum || parsed > INT_MAX) {
      // A field below 0 means that no number is set yet, as with LOCK_LEASE_MS, so the remark
      // speaks of the default and does not print -1.
      const std::string kept = target < 0 ? "the default" : std::to_string(target);
      reader.remark(at,
                    name + " must be " + value() + "; ignoring " + quoted(given) + " and keeping " + kept);
      return;
    }
    target = static_cast<int>(parsed);
  }

  // The value in effect as settings() shows it; "" for nothing.
  std::string inEffect(const PropertyReader& reader) const {
    // The index is the number that parseMode() gives, so the two must keep the same order. An
    // unknown mode, -1, comes out as "" and is shown as not set.
    static const char* const modes[] = {"FDM", "PDM", "FCM"};
    switch (form) {
      case Form::Mode: {
        const int mode = reader.*number;
        return mode >= 0 && mode <= 2 ? modes[mode] : "";
      }
      case Form::Word:
      case Form::NamingService:
        return reader.*text;
      case Form::Path:
        return reader.fromFileFolder(reader.*text);
      case Form::TlsFile:
        // File names only: what the files hold is never printed.
        return reader.tlsFilePath(reader.*text);
      case Form::YesNo:
      case Form::Choice:
        return reader.*flag ? on : off;
      case Form::List:
        return joined(reader.*list);
      case Form::PathList:
        return joined(reader.fromFileFolder(reader.*list));
      case Form::Number:
        // A derived key shows the number that applies, not the -1 of a field not given: with a
        // call timeout of 3000 and no lease, LOCK_LEASE_MS shows 6000.
        return std::to_string(derived != nullptr ? (reader.*derived)() : reader.*number);
    }
    return "";
  }
};

// A key is added here and nowhere else: the reader, its defaults, settings()
// and the manual page's key section come from this table, and a test holds
// the README's table of keys to it.
const std::vector<PropertyReader::Key>& PropertyReader::keyTable() {
  using R = PropertyReader;
  const std::string ms = "milliseconds";
  // Built on the first call and not changed afterwards, so the pointers into it that findKey()
  // returns stay valid. The order of the entries is the order in which keys() and settings() list
  // them.
  static const std::vector<Key> table = {
      Key::mode("the coordination mode; only FDM has representatives, so the checks of messages of actors in "
                "roles fail in the others"),
      Key::oneWord("PLATFORM_NAME", &R::platformName, "localhost",
                   "1 to " + std::to_string(kLongestPlatformName) + " letters, digits, '-', '_' and '.'",
                   "the platform's name, part of every UAN it makes")
          .at(&R::platformNameLine),
      Key::oneWord("NAMING_SERVICE", &R::namingService, "", "",
                   "the Naming Service; --naming-service and TAVRIN_NAMING_SERVICE win over it",
                   Form::NamingService)
          .at(&R::namingServiceLine),
      Key::oneWord(
          "NAMING_CONTEXT", &R::namingContext, kDefaultNamingContext,
          "1 to " + std::to_string(kLongestNamingContext) + " letters, digits, '-' and '_'",
          "the naming context, under the Naming Service's root, in which the platforms of one deployment "
          "bind their actors")
          .at(&R::namingContextLine),
      Key::yesNo("CREATE_COORDINATOR", &R::createCoordinator, "NO",
                 "YES creates the deployment's coordinator on this platform"),
      Key::oneWord("COORDINATOR_REPRESENTATIVE", &R::coordinatorRepresentative, "",
                   "an actor type, such as CRFDM",
                   "the type of the coordinator representative that the platform creates at start"),
      Key::commaList("ROLES", &R::roles, Form::List, "the role types that the platform creates at start"),
      Key::commaList("ROLE_REPRESENTATIVES", &R::roleRepresentatives, Form::List,
                     "the role representative types that the platform creates at start"),
      Key::commaList("ACTORS", &R::actors, Form::List, "the actor types that the platform creates at start"),
      Key::wholeNumber("CALL_TIMEOUT_MS", &R::callTimeoutMs, kDefaultCallTimeoutMs, 0, ms, "0 waits for ever",
                       "how long a call to another platform may take"),
      Key::wholeNumber("LOCK_LEASE_MS", &R::lockLeaseMs, -1, 1, ms, "at least 1",
                       "how long a representative keeps a propagation's lock that sees no update or unlock")
          .derivedBy(&R::getLockLeaseMs,
                     "twice CALL_TIMEOUT_MS, or " + std::to_string(kDefaultLockLeaseMs) + " when that is 0"),
      Key::wholeNumber(
          "COORDINATION_RETRY_MS", &R::coordinationRetryMs, kDefaultCoordinationRetryMs, 1, ms, "at least 1",
          "how often a role or the coordinator asks a representative that missed an update whether it "
          "answers again, and how often representatives look for a restarted coordinator or role"),
      Key::wholeNumber(
          "REPRESENTATIVE_DROP_MS", &R::representativeDropMs, kDefaultRepresentativeDropMs, 1, ms,
          "at least 1",
          "how long a role or the coordinator goes on calling a representative that does not answer "
          "before it drops it"),
      Key::wholeNumber("MAX_MESSAGE_BYTES", &R::maxMessageBytes, kDefaultMaxMessageBytes,
                       kSmallestMaxMessageBytes, "bytes",
                       "at least " + std::to_string(kSmallestMaxMessageBytes),
                       "the largest GIOP message the platform sends or receives"),
      Key::wholeNumber(
          "ROLE_ANSWER_TRUST_MS", &R::roleAnswerTrustMs, kDefaultRoleAnswerTrustMs, 0, ms,
          "0 asks for every message",
          "how long a platform keeps another platform's answer to which role an actor plays, between "
          "messages"),
      Key::path(
          "TLS_CA_FILE", &R::tlsCaFile, Form::TlsFile,
          "the deployment's certificate authority (PEM); with TLS_KEY_FILE, the platform speaks only TLS"),
      Key::path("TLS_KEY_FILE", &R::tlsKeyFile, Form::TlsFile,
                "the platform's certificate followed by its private key (PEM); its common name is the "
                "PLATFORM_NAME"),
      Key::path("TLS_KEY_PASSWORD_FILE", &R::tlsKeyPasswordFile, Form::TlsFile,
                "a file whose first line is the password of an encrypted private key"),
      Key::yesNo("UNIX_SOCKETS", &R::unixSockets, "NO",
                 "YES also listens on a Unix domain socket, which peers on the same host use instead of TCP"),
      Key::yesNo("STAMP_LINES", &R::stampLines, "NO",
                 "YES starts every line the platform writes with the time, a level and the platform's name"),
      Key::commaList(
          "PLUGINS", &R::plugins, Form::PathList,
          "the shared libraries of actor types that the platform loads, in order, before its first actor"),
      Key::oneWord("METRICS_ADDRESS", &R::metricsAddress, "", "HOST:PORT, an IPv6 host in brackets",
                   "where the platform serves Prometheus metrics, at /metrics; port 0 takes a free one"),
      Key::yesNo("PROGRESS_LINES", &R::progressLines, "YES",
                 "NO leaves out the lines of every message's way and of every step of a propagation, "
                 "and the facade's addresses that its look-ups write"),
      Key::yesNo(
          "ORDERED_DELIVERY", &R::orderedDelivery, "YES",
          "NO sends each one-way message to another platform on its sender's thread, as a request of its "
          "own, instead of in ordered batches"),
      Key::oneWord("DEAD_LETTERS", &R::deadLetters, "", "a UAN",
                   "the actor that is sent every dead letter of this platform, as the one-way event "
                   "deadLetter|<reason>|<receiver>|<sender>|<message>"),
      Key::choice("CHECK_UNREACHABLE", &R::refuseUnchecked, "deliver", "refuse",
                  "what becomes of a message whose check cannot be made because its representative cannot be "
                  "reached: deliver delivers it unchecked, refuse refuses it as a dead letter"),
      Key::yesNo(
          "SAMPLES", &R::samples, "YES",
          "NO leaves out the tavrin program's sample types and roles, so that plugins may use their names"),
      Key::path(
          "STATE_DIRECTORY", &R::stateDirectory, Form::Path,
          "the directory in which the coordinator and the roles of this platform keep their state across "
          "restarts; without it, state is kept in memory only"),
  };
  return table;
}

const PropertyReader::Key* PropertyReader::findKey(const std::string& word) {
  const std::vector<Key>& table = keyTable();
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const Key& key) { return key.name == word; });
  return found == table.end() ? nullptr : &*found;
}

std::vector<PropertyReader::KeyHelp> PropertyReader::keys() {
  std::vector<KeyHelp> help;
  for (const Key& key : keyTable())
    help.push_back({key.name, key.value(), key.documentedDefault(), key.help});
  return help;
}

PropertyReader::PropertyReader() {
  for (const Key& key : keyTable()) key.startFrom(*this);
}

// On false, only lastReadError has changed, and the values and remarks of an earlier reading stay.
// On true the file may still hold mistakes, which are in the remarks. The fields are not reset
// here: a key that the file does not give keeps its current value.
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

bool PropertyReader::isKey(const std::string& word) { return findKey(word) != nullptr; }

std::string PropertyReader::typeSettingProblem(const std::string& key) {
  // Only the first dot separates. A second one stays in the setting's name, where isWord() refuses
  // it, and without a dot the setting is empty and refused too. "Gateway.rateLimit" splits into
  // "Gateway" and "rateLimit" and passes.
  const std::size_t dot = key.find('.');
  const std::string type = dot == std::string::npos ? key : key.substr(0, dot);
  const std::string setting = dot == std::string::npos ? "" : key.substr(dot + 1);
  if (isTypeName(type) && isWord(setting, kLongestTypeName, "_")) return "";
  return "its form is <TypeName>.<setting>, a type name (a letter, then letters, digits and '_') and a "
         "setting's name (letters, digits and '_'), each of at most " +
         std::to_string(kLongestTypeName) + " characters, such as Gateway.rateLimit";
}

bool PropertyReader::isTypeName(const std::string& name) {
  // isWord() comes first because it refuses an empty name, so name[0] is a real character. It also
  // leaves only ASCII letters, digits and "_", of which isalpha then admits the letters.
  return isWord(name, kLongestTypeName, "_") && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::vector<PropertyReader::Word> PropertyReader::wordsOf(const std::string& content) {
  std::vector<Word> words;
  int line = 0;
  std::size_t begin = 0;
  // begin may equal the size, so that text after the last newline counts as a line. For "A 1\n",
  // of size 4, the second round starts at 4, finds an empty line and sets begin to 5, which ends
  // the loop.
  while (begin <= content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    ++line;
    const std::string text = content.substr(begin, end - begin);
    const std::vector<std::string> lineWords = Utility::split(text);
    begin = end + 1;
    // A "#" starts a comment only at the head of a line's first word; further along the line it
    // belongs to a word or a value.
    if (lineWords.empty() || lineWords.front()[0] == '#') continue;
    for (const std::string& word : lineWords) words.push_back({word, line});
    const std::string& first = lineWords.front();
    // A first word with "=" is left unmarked even if it has a dot, so that "Gateway.rateLimit=5"
    // gets the remark about "=" from applyWords(). A value on a line of its own, such as
    // "host.example", is marked too, but the mark has no effect when applyWords() takes the word
    // as a value.
    if (first.find('.') == std::string::npos || first.find('=') != std::string::npos) continue;
    // Where a key stands, a type setting, whose value is the line after its
    // key as written.
    Word& key = words[words.size() - lineWords.size()];
    // key refers into words, so it must not be used after the next push_back, which may move the
    // elements.
    key.typeSetting = true;
    // The value is cut from the line and not put together from its words, so white space inside it
    // survives: "Gateway.motto  a  b" gives "a  b".
    key.rest = trimmed(text.substr(text.find(first) + first.size()));
  }
  return words;
}

// Pairs keys with values by position, across lines as well as within one: a line may hold several
// pairs, and a value may stand on a line after its key. Each round takes at least one word, so the
// loop ends.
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
    // Only a word in a key's place is tested, since a value may well hold "=", as the one of
    // NAMING_SERVICE does.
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
      // The next word is not taken, so it starts the following round as a key: PLATFORM_NAME alone
      // on the line before "MODE FDM" loses only itself. On a single line, "PLATFORM_NAME MODE"
      // does give the name "MODE".
      continue;
    }
    // The value is taken before the key is looked up, so an unknown key takes its value along and
    // the word after it is again read as a key.
    const Word& value = words[next++];
    const Key* known = findKey(key.text);
    if (known == nullptr) {
      remark(key.line,
             "unknown key " + quoted(key.text) + "; it and its value " + quoted(value.text) + " are ignored");
      continue;
    }
    // The line passed on is the key's, even when the value stands on a later one, so that remarks
    // point at the key.
    known->apply(*this, value.text, key.line);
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
  // The form check above has made sure that there is a dot and that neither part around it is
  // empty.
  const std::size_t dot = key.text.find('.');
  TypeSetting setting{key.text.substr(0, dot), key.text.substr(dot + 1), key.rest, key.line};
  const auto earlier = std::find_if(
      settingsOfTypes.begin(), settingsOfTypes.end(),
      [&](const TypeSetting& given) { return given.type == setting.type && given.name == setting.name; });
  if (earlier != settingsOfTypes.end()) {
    remark(key.line, key.text + " is given again, after line " + std::to_string(earlier->line) +
                         ": this line's value " + quoted(setting.value) + " is the one in effect");
    // The remark has to come first, because erasing destroys the entry whose line it names. The
    // new entry goes to the end, so at most one entry exists for a type and setting, and the list
    // follows the lines in effect.
    settingsOfTypes.erase(earlier);
  }
  settingsOfTypes.push_back(std::move(setting));
}

void PropertyReader::remarkOnValues() {
  // 1 and 2 are PDM and FCM, as parseMode() numbers them. Only those two exact words lead here, so
  // modeWord is printed as it is; in the branch for -1 it can be anything the file held and goes
  // through quoted().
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

// Adds the prefix only where it is missing, so both spellings are stored alike. An empty reference
// becomes the bare prefix, which namingServiceProblem() refuses.
std::string PropertyReader::assignedNamingService(const std::string& reference) {
  return startsWithAssignment(reference) ? reference : kNamingServiceAssignment + reference;
}

// A from that is not empty makes the override last: a later readFile() sees namingServiceOrigin
// and leaves the reference alone. The line becomes 0 because the value no longer comes from the
// file, so no message names a place there.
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
  // The comparison is strict so that the prefix with nothing behind it is refused. What follows
  // the prefix is not examined here.
  if (startsWithAssignment(namingService) && namingService.size() > kAssignmentSize) return "";
  const std::string where =
      namingServiceLine > 0 ? fileName + ":" + std::to_string(namingServiceLine) + ": " : "";
  return where + "NAMING_SERVICE " + quoted(namingService) +
         " is not of the form NameService=<object URL>, such as "
         "NameService=corbaloc::127.0.0.1:2809/NameService";
}

std::string PropertyReader::namingServiceSource() const {
  // The origin outside the file is asked first, the same precedence that apply() keeps when it
  // reads the key.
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

// The static checks judge a bare value and know no file; this puts the place and the key in front
// of what they say. An empty problem stays empty, so callers need only test the result.
std::string PropertyReader::atLine(int line, const std::string& key, const std::string& problem) const {
  if (problem.empty()) return "";
  const std::string where = line > 0 ? fileName + ":" + std::to_string(line) + ": " : "";
  return where + key + " " + problem;
}

std::string PropertyReader::namingContextProblem() const {
  return atLine(namingContextLine, "NAMING_CONTEXT", namingContextProblem(namingContext));
}

std::string PropertyReader::metricsAddressProblem(const std::string& address) {
  // The last colon separates, since an IPv6 host holds colons itself: "[::1]:9464" gives "[::1]"
  // and "9464". Without a colon both parts are empty and are refused.
  const std::size_t colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
  // The size test leaves out "[]". Colons in a host count only inside brackets, so "::1:9464" is
  // refused, as its port could not be told from the address.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const bool plainHost = !host.empty() && host.find_first_of(":[]") == std::string::npos;
  const bool hostFits = (bracketed || plainHost) && isWord(host, host.size(), ".-:[]");
  // The order matters: stoi throws on text without a number and on overflow, and here it runs only
  // on 1 to 5 digits. The largest is 99999, which the last test refuses, while 0 passes.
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
  for (const Key& key : keyTable()) {
    if (key.form == Form::NamingService && !namingServiceOrigin.empty())
      lines.push_back("# NAMING_SERVICE from " + namingServiceOrigin);
    const std::string value = key.inEffect(*this);
    // Notes start with "#", which wordsOf() skips as comments. "Not set" also covers a value with
    // nothing to show, such as an unknown MODE word.
    lines.push_back(value.empty() ? "# " + key.name + " is not set" : key.name + " " + value);
  }
  return lines;
}

std::vector<std::string> PropertyReader::startupTypeNames() const {
  std::vector<std::string> names{coordinatorRepresentative};
  for (const std::vector<std::string>* list : {&roles, &roleRepresentatives, &actors})
    names.insert(names.end(), list->begin(), list->end());
  // Takes out the empty names that an unset COORDINATOR_REPRESENTATIVE or an empty list entry
  // leaves. The rest keep their order, the coordinator's representative first, and a name given
  // twice stays twice.
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

int PropertyReader::parseMode(const std::string& value) {
  if (value == "FDM") return 0;
  if (value == "PDM") return 1;
  if (value == "FCM") return 2;
  return -1;
}

std::string PropertyReader::fromFileFolder(const std::string& path) const {
  // An empty path stays empty, so a key that is not given does not turn into the file's folder.
  if (path.empty() || path[0] == '/') return path;
  const std::size_t slash = fileName.rfind('/');
  // The slash is kept in the folder part: with the file "/etc/tavrin/a.properties", "ca.pem"
  // becomes "/etc/tavrin/ca.pem". A file name without a slash lies in the working directory and
  // gives "./ca.pem".
  return (slash == std::string::npos ? "./" : fileName.substr(0, slash + 1)) + path;
}

std::string PropertyReader::tlsFilePath(const std::string& value) const {
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  // With a slash in it, or as "." or "..", the value is a path and not the name of an entry in the
  // credentials directory, so it is not looked up there.
  const bool credentialName =
      !value.empty() && value != "." && value != ".." && value.find('/') == std::string::npos;
  if (credentials != nullptr && *credentials != '\0' && credentialName) {
    const std::string credential = std::string(credentials) + "/" + value;
    struct stat status {};
    // A credential that is not there is no error: the value then counts as a path from the
    // properties file's folder. The look-up is made anew on each call.
    if (::stat(credential.c_str(), &status) == 0) return credential;
  }
  return fromFileFolder(value);
}

std::vector<std::string> PropertyReader::fromFileFolder(const std::vector<std::string>& paths) const {
  // The result can be shorter than paths, because empty entries are dropped and not resolved.
  std::vector<std::string> files;
  for (const std::string& path : paths)
    if (!path.empty()) files.push_back(fromFileFolder(path));
  return files;
}

std::vector<std::string> PropertyReader::getPlugins() const { return fromFileFolder(plugins); }

int PropertyReader::getLockLeaseMs() const {
  if (lockLeaseMs > 0) return lockLeaseMs;
  // A timeout of 0 waits for ever, and twice 0 would be a lease of no length, so a fixed lease
  // applies instead.
  if (callTimeoutMs == 0) return kDefaultLockLeaseMs;
  // Doubled as long long, since an int would overflow for a timeout above 1073741823: 2000000000
  // gives 4000000000, which is cut to INT_MAX.
  return static_cast<int>(std::min<long long>(2LL * callTimeoutMs, INT_MAX));
}

}  // namespace tavrin
