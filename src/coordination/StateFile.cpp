#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <set>
#include <sstream>

#include "FileText.h"
#include "Output.h"

namespace tavrin {

namespace {

const char* const kHead = "tavrin owner state ";
// NAME_MAX of the file systems a platform keeps its state on.
constexpr std::size_t kLongestFileName = 255;
// No owner keeps this much: a larger file is no state file, and is not read
// into memory.
constexpr off_t kLargestFile = off_t(256) << 20;
// A hash in hex, after the '~' of a name cut short.
constexpr std::size_t kHashDigits = 16;

// FNV-1a, 64 bits: enough to tell a damaged file from a whole one, which
// is all the check is for.
std::uint64_t fnv1a(const char* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::setw(kHashDigits) << std::setfill('0') << value;
  return text.str();
}

bool keptAsItIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Reads the fields of a state file's text from the front.
class Cursor {
public:
  explicit Cursor(const std::string& text) : text(text) {}

  bool literal(const char* word) {
    const std::size_t size = std::strlen(word);
    if (text.compare(at, size, word) != 0) {
      // The text ends where the word begins.
      ranOut = ranOut ||
               (text.size() - at < size && std::string(word).compare(0, text.size() - at, text, at) == 0);
      return false;
    }
    at += size;
    return true;
  }
  // A decimal number of at most 18 digits.
  bool number(std::size_t& value) {
    std::size_t digits = 0;
    value = 0;
    ranOut = ranOut || at == text.size();
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18) {
      value = value * 10 + static_cast<std::size_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    return digits > 0;
  }
  // "<n> " and the n bytes after it.
  bool field(std::string& value) {
    std::size_t size = 0;
    return number(size) && literal(" ") && take(size, value);
  }
  bool hexWord(std::string& value) { return take(kHashDigits, value); }
  // The next size bytes, as they stand.
  bool take(std::size_t size, std::string& value) {
    if (text.size() - at < size) {
      ranOut = true;
      return false;
    }
    value = text.substr(at, size);
    at += size;
    return true;
  }
  bool atEnd() const { return at == text.size(); }
  // Whether a field that did not read stopped at the text's end.
  bool tornOff() const { return ranOut; }
  std::size_t position() const { return at; }
  // Why the text does not read on from here: it ran out, or holds what no
  // state file does.
  std::string broken() const {
    if (ranOut || at >= text.size())
      return "it is torn (it stops after " + std::to_string(text.size()) + " bytes, before its end line)";
    return "it is damaged (it does not read as a state file at byte " + std::to_string(at) + ")";
  }

private:
  const std::string& text;
  std::size_t at = 0;
  bool ranOut = false;
};

// Writes all of text to fd.
bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + written, text.size() - written);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string StateFile::fileNameOf(const std::string& owner) {
  static const char* const digits = "0123456789ABCDEF";
  std::string name;
  for (const char byte : owner) {
    const auto c = static_cast<unsigned char>(byte);
    if (keptAsItIs(c)) {
      name += byte;
    } else {
      name += '%';
      name += digits[c >> 4];
      name += digits[c & 15];
    }
  }
  // Room for the suffix and for the suffix of a write under way.
  const std::size_t room = kLongestFileName - std::strlen(kSuffix) - std::strlen(kNewSuffix);
  if (name.size() > room) {
    std::size_t kept = room - 1 - kHashDigits;
    // Not inside a %XX.
    if (kept >= 1 && name[kept - 1] == '%')
      kept -= 1;
    else if (kept >= 2 && name[kept - 2] == '%')
      kept -= 2;
    name = name.substr(0, kept) + "~" + hex(fnv1a(owner.data(), owner.size()));
  }
  return name + kSuffix;
}

std::string StateFile::ownerOfFileName(const std::string& fileName) {
  static const std::string digits = "0123456789ABCDEF";
  const std::size_t suffix = std::strlen(kSuffix);
  if (fileName.size() < suffix || fileName.compare(fileName.size() - suffix, suffix, kSuffix) != 0) return "";
  const std::string stem = fileName.substr(0, fileName.size() - suffix);
  std::string owner;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (keptAsItIs(static_cast<unsigned char>(stem[i]))) {
      owner += stem[i];
      continue;
    }
    if (stem[i] != '%' || i + 2 >= stem.size() || digits.find(stem[i + 1]) == std::string::npos ||
        digits.find(stem[i + 2]) == std::string::npos)
      return "";
    owner += static_cast<char>(digits.find(stem[i + 1]) * 16 + digits.find(stem[i + 2]));
    i += 2;
  }
  // Not one cut short, nor one fileNameOf would not make.
  return fileNameOf(owner) == fileName ? owner : "";
}

StateFile::StateFile(std::string directoryIn, std::string ownerIn)
    : directory(std::move(directoryIn)),
      owner_(std::move(ownerIn)),
      path_(directory + "/" + fileNameOf(owner_)) {}

std::string StateFile::textOf(const std::string& owner, const Values& values) {
  const auto field = [](const std::string& value) { return std::to_string(value.size()) + " " + value; };
  std::string text = kHead + std::to_string(kVersion) + "\n";
  text += "owner " + field(owner) + "\n";
  for (const auto& state : values) text += "state " + field(state.first) + " " + field(state.second) + "\n";
  const std::uint64_t sum = fnv1a(text.data(), text.size());
  text += "end " + std::to_string(values.size()) + " " + hex(sum) + "\n";
  return text;
}

StateFile::Reading StateFile::parse(const std::string& text) {
  Reading reading;
  reading.found = true;
  Cursor cursor(text);
  if (text.empty()) {
    reading.problem = "it is empty";
    return reading;
  }
  std::size_t version = 0;
  if (!cursor.literal(kHead) || !cursor.number(version)) {
    reading.problem = cursor.tornOff() ? cursor.broken() : "it is not a tavrin state file";
    return reading;
  }
  if (version != static_cast<std::size_t>(kVersion)) {
    reading.problem = "it is a state file of version " + std::to_string(version) +
                      ", and this platform reads version " + std::to_string(kVersion);
    return reading;
  }
  std::string owner;
  if (!cursor.literal("\n") || !cursor.literal("owner ") || !cursor.field(owner) || !cursor.literal("\n")) {
    reading.problem = cursor.broken();
    return reading;
  }
  Values values;
  std::set<std::string> names;
  std::size_t endsAt = 0;
  for (;;) {
    endsAt = cursor.position();
    if (cursor.literal("end ")) break;
    std::string name;
    std::string value;
    if (!cursor.literal("state ") || !cursor.field(name) || !cursor.literal(" ") || !cursor.field(value) ||
        !cursor.literal("\n")) {
      reading.problem = cursor.broken();
      return reading;
    }
    if (!names.insert(name).second) {
      reading.problem = "it is damaged (it holds the state " + Output::excerpt(name) + " twice)";
      return reading;
    }
    values.emplace_back(std::move(name), std::move(value));
  }
  std::size_t count = 0;
  std::string sum;
  if (!cursor.number(count) || !cursor.literal(" ") || !cursor.hexWord(sum) || !cursor.literal("\n")) {
    reading.problem = cursor.broken();
    return reading;
  }
  if (!cursor.atEnd()) {
    reading.problem = "it is damaged (there is more after its end line)";
    return reading;
  }
  if (count != values.size() || sum != hex(fnv1a(text.data(), endsAt))) {
    reading.problem = "it is damaged (its checksum does not match what it holds)";
    return reading;
  }
  reading.owner = std::move(owner);
  reading.values = std::move(values);
  return reading;
}

StateFile::Reading StateFile::read(const std::string& path) {
  Reading reading;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reading.found = errno != ENOENT;
    if (reading.found) reading.problem = std::strerror(errno);
    return reading;
  }
  reading.found = true;
  struct stat status {};
  std::string text;
  if (::fstat(fd, &status) != 0) {
    reading.problem = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    reading.problem = "it is not a regular file";
  } else if (status.st_size > kLargestFile) {
    reading.problem = "it is not a tavrin state file (" + std::to_string(status.st_size) + " bytes)";
  } else if (!FileText::readRest(fd, text)) {
    reading.problem = std::strerror(errno);
  }
  ::close(fd);
  return reading.problem.empty() ? parse(text) : reading;
}

StateFile::Reading StateFile::read() const {
  Reading reading = read(path_);
  if (reading.found && reading.problem.empty() && reading.owner != owner_)
    reading.problem = "it holds the state of " + Output::excerpt(reading.owner) + ", not of " + owner_;
  return reading;
}

std::string StateFile::write(const Values& values) const {
  const std::string text = textOf(owner_, values);
  const std::string newPath = path_ + kNewSuffix;
  const int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return systemError("cannot make " + newPath, errno);
  std::string problem;
  if (!writeAll(fd, text)) problem = systemError("cannot write " + newPath, errno);
  // On disk before it takes the old file's place, or a crash could leave
  // the new name on a file whose data never arrived.
  else if (::fsync(fd) != 0)
    problem = systemError("cannot write " + newPath, errno);
  if (::close(fd) != 0 && problem.empty()) problem = systemError("cannot write " + newPath, errno);
  if (problem.empty() && ::rename(newPath.c_str(), path_.c_str()) != 0)
    problem = systemError("cannot rename " + newPath, errno);
  if (!problem.empty()) {
    ::unlink(newPath.c_str());
    return problem;
  }
  // The rename itself is on disk once the directory is.
  const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return systemError("cannot open " + directory, errno);
  if (::fsync(directoryFd) != 0) problem = systemError("cannot write " + directory, errno);
  ::close(directoryFd);
  return problem;
}

}  // namespace tavrin
