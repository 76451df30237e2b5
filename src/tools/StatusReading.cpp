/*
 * Parses an indented status report into JSON. The text is first cut into lines with a depth, and
 * of() then walks them with a single index that the helpers for registrations and representatives
 * take by reference and move past what they read. A heading owns the lines that follow it at a
 * greater depth, which is how each part finds its end. The public helpers read the one-line lists,
 * values, locks and owed repairs that occur inside those parts.
 */
#include "StatusReading.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace tavrin {

namespace {

struct Line {
  std::size_t depth;  // two spaces a step
  std::string text;
};

std::vector<Line> linesOf(const std::string& report) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    // The last line may lack its newline; it then ends with the text, and start moves past the
    // end, which stops the loop.
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    const std::size_t indent = line.find_first_not_of(' ');
    // Four leading spaces give depth 2. Lines that are empty or hold only spaces are dropped, so
    // they cannot end a part early.
    if (indent != std::string::npos) lines.push_back({indent / 2, line.substr(indent)});
    start = end + 1;
  }
  return lines;
}

// Always returns at least one part: the whole text when the separator does not occur, and an empty
// part for empty text. Callers therefore test for empty text before they split a list.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "key: value" at the first (or, for counters, whose words hold commas but
// no colon, the last) ": "; a bare "key:" has an empty value.
void keyAndValue(const std::string& text, std::string& key, std::string& value, bool last = false) {
  // From "a: b: 3" the first separator gives the key "a" and the value "b: 3"; the last gives "a:
  // b" and "3".
  const std::size_t at = last ? text.rfind(": ") : text.find(": ");
  if (at != std::string::npos) {
    key = text.substr(0, at);
    value = text.substr(at + 2);
  } else if (!text.empty() && text.back() == ':') {
    key = text.substr(0, text.size() - 1);
    value.clear();
  } else {
    // A line without a colon, such as a bare "busy", is all key, so callers can match it like the
    // others.
    key = text;
    value.clear();
  }
}

// A whole decimal number, or nothing.
bool wholeNumber(const std::string& text, long long& number) {
  // This check keeps out the leading white space and plus sign that strtoll would accept. The end
  // test below then refuses text such as "1-2", where reading stops at the second sign, and a lone
  // "-", where nothing is read.
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  char* end = nullptr;
  number = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

nlohmann::json nameOrNull(const std::string& text) {
  // The report writes "none" for an absent name; as null it cannot be mistaken for a name.
  return text.empty() || text == "none" ? nlohmann::json() : nlohmann::json(text);
}

// The registrations of a role or of the coordinator, and a role's members:
// the lines one level below its name.
void readRegistrations(const std::vector<Line>& lines, std::size_t& i, std::size_t depth,
                       nlohmann::json& entry) {
  // On entry i is the first line after the name, and on return the first line that is not deeper
  // than the name, which is where the caller goes on. Keys that match nothing below are stepped
  // over, so they do not end the entry.
  for (; i < lines.size() && lines[i].depth > depth; ++i) {
    std::string key, value;
    keyAndValue(lines[i].text, key, value);
    long long more = 0;
    if (key == "members") {
      entry["members"] = StatusReading::names(value, more);
      // Set only when the report cut the list short, so a missing key means that the list is
      // complete.
      if (more > 0) entry["membersNotListed"] = more;
    } else if (key == "representatives") {
      entry["representatives"] = StatusReading::names(value, more);
      if (more > 0) entry["representativesNotListed"] = more;
    } else if (key == "incarnation") {
      entry["incarnation"] = nameOrNull(value);
    } else if (key == "state") {
      entry["state"] = StatusReading::values(value);
    } else if (key == "repairs owed") {
      entry["repairsOwed"] = StatusReading::owed(value);
    } else if (key == "busy") {
      entry["busy"] = true;
    }
  }
}

nlohmann::json readRepresentative(const std::vector<Line>& lines, std::size_t& i, std::size_t depth) {
  // Steps past the header at once, so the caller's loop advances even if nothing is indented below
  // it.
  const std::string& header = lines[i++].text;
  // Two spaces part the UAN from what it represents. Without them substr() takes the whole header
  // as the UAN, and "of" stays out of the entry, so json() counts the representative to neither a
  // role nor the coordinator.
  const std::size_t gap = header.find("  ");
  nlohmann::json entry = {{"uan", header.substr(0, gap)}};
  const std::string of = gap == std::string::npos ? "" : header.substr(gap + 2);
  static const std::string kOfRole = "of the role ", kOfCoordinator = "of the Coordinator, incarnation ";
  if (startsWith(of, kOfRole)) {
    entry["of"] = "role";
    entry["role"] = of.substr(kOfRole.size());
  } else if (startsWith(of, kOfCoordinator)) {
    entry["of"] = "coordinator";
    entry["incarnation"] = nameOrNull(of.substr(kOfCoordinator.size()));
  }
  for (; i < lines.size() && lines[i].depth > depth; ++i) {
    std::string key, value;
    keyAndValue(lines[i].text, key, value);
    if (key == "lock")
      entry["lock"] = StatusReading::lock(value);
    else if (key == "state")
      entry["state"] = StatusReading::values(value);
  }
  return entry;
}

}  // namespace

nlohmann::json StatusReading::names(const std::string& text, long long& more) {
  more = 0;
  nlohmann::json listed = nlohmann::json::array();
  if (text.empty() || text == "none") return listed;
  std::string shown = text;
  static const std::string kMore = ", ... and ";
  // For "a, b, ... and 3 more (5 in all)" the tail starts at 4: atoll reads the 3 and stops at the
  // space, and the text shrinks to "a, b", which gives two names and a more of 3.
  const std::size_t tail = shown.rfind(kMore);
  if (tail != std::string::npos) {
    more = std::atoll(shown.c_str() + tail + kMore.size());
    shown.resize(tail);
  }
  for (const std::string& name : split(shown, ", ")) listed.push_back(name);
  return listed;
}

nlohmann::json StatusReading::values(const std::string& text) {
  nlohmann::json found = nlohmann::json::object();
  if (text.empty() || startsWith(text, "none ")) return found;
  for (const std::string& pair : split(text, ", ")) {
    const std::size_t equals = pair.find('=');
    // A piece without '=' is skipped. Only the first '=' divides, so "k=a=b" gives the key "k" the
    // value "a=b".
    if (equals == std::string::npos) continue;
    found[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  return found;
}

nlohmann::json StatusReading::lock(const std::string& text) {
  if (text == "free") return {{"holder", "none"}};
  if (text == "held by an ask") return {{"holder", "ask"}};
  nlohmann::json held = {{"holder", "owner"}};
  static const std::string kDigest = "propagation digest ", kLease = "lease left ";
  // The leading "held by an owner" matches neither prefix and is passed over; the digest and the
  // lease are each optional and may come in either order.
  for (const std::string& part : split(text, ", ")) {
    if (startsWith(part, kDigest)) {
      held["propagation"] = part.substr(kDigest.size());
    } else if (startsWith(part, kLease)) {
      long long left = 0;
      // Takes what lies between the prefix and the next space: "lease left 1500 ms" gives "1500".
      // A lease that is not a whole number leaves "leaseLeftMs" out.
      const std::string number = part.substr(kLease.size(), part.find(' ', kLease.size()) - kLease.size());
      if (wholeNumber(number, left)) held["leaseLeftMs"] = left;
    }
  }
  return held;
}

nlohmann::json StatusReading::owed(const std::string& text) {
  nlohmann::json found = nlohmann::json::object();
  if (text.empty() || text == "nothing") return found;
  for (const std::string& entry : split(text, "; ")) {
    // Searching from the back lets a name contain " (" itself, as only the last one opens the
    // states.
    const std::size_t open = entry.rfind(" (");
    if (open == std::string::npos || entry.back() != ')') continue;
    nlohmann::json states = nlohmann::json::array();
    // Leaves out the two characters of " (" and the closing bracket: "r (a, b)" has 8 characters
    // and opens at 1, so 4 are taken from position 3, "a, b".
    for (const std::string& state : split(entry.substr(open + 2, entry.size() - open - 3), ", "))
      states.push_back(state);
    found[entry.substr(0, open)] = states;
  }
  return found;
}

nlohmann::json StatusReading::of(const std::string& report) {
  const std::vector<Line> lines = linesOf(report);
  // Every part is present from the start, even for an empty report, so DeploymentStatus and the
  // web page can go through the lists without asking whether they exist. Only "version", "uptime"
  // and "reportedName" depend on the report.
  nlohmann::json status = {{"settings", nlohmann::json::array()},
                           {"actors", nlohmann::json::array()},
                           {"roles", nlohmann::json::array()},
                           {"representatives", nlohmann::json::array()},
                           {"coordinator", nullptr},
                           {"counters", nlohmann::json::object()}};
  std::size_t i = 0;
  while (i < lines.size()) {
    const Line& line = lines[i];
    if (line.depth == 0) {
      // The 9 is the length of "Platform ".
      if (startsWith(line.text, "Platform ")) status["reportedName"] = line.text.substr(9);
      ++i;
      continue;
    }
    std::string key, value;
    keyAndValue(line.text, key, value);
    const std::size_t depth = line.depth;
    ++i;
    // Reads i anew at each call, while depth stays that of the heading; the heading itself must
    // already be passed.
    const auto below = [&] { return i < lines.size() && lines[i].depth > depth; };
    if (key == "version" || key == "uptime") {
      status[key] = value;
    } else if (key == "settings") {
      for (; below(); ++i) status["settings"].push_back(lines[i].text);
    } else if (key == "actors") {
      for (; below(); ++i) {
        const std::string& text = lines[i].text;
        // The 8 added to gap below is the length of this separator. An actor without it keeps its
        // whole line as the UAN and gets a null role.
        const std::size_t gap = text.find("  role: ");
        status["actors"].push_back(
            {{"uan", text.substr(0, gap)},
             {"role", gap == std::string::npos ? nlohmann::json() : nameOrNull(text.substr(gap + 8))}});
      }
    } else if (key == "roles" || key == "coordinator") {
      while (below()) {
        // At this depth "none" stands for an empty part, not for a name, so the roles stay an
        // empty list and the coordinator stays null.
        if (lines[i].text == "none" && lines[i].depth == depth + 1) {
          ++i;
          continue;
        }
        nlohmann::json entry = {{"uan", lines[i].text}, {"busy", false}};
        // Moves past the name before the call, so each round uses up at least one line and the
        // loop must end.
        readRegistrations(lines, ++i, depth + 1, entry);
        if (key == "roles")
          status["roles"].push_back(entry);
        else
          status["coordinator"] = entry;
      }
    } else if (key == "representatives") {
      while (below()) {
        if (lines[i].text == "none") {
          ++i;
          continue;
        }
        status["representatives"].push_back(readRepresentative(lines, i, depth + 1));
      }
    } else if (key == "counters") {
      for (; below(); ++i) {
        std::string words, reading;
        // Splits at the last ": ", since the words of a counter may themselves hold one. A reading
        // that is no whole number is kept as text rather than lost.
        keyAndValue(lines[i].text, words, reading, true);
        long long number = 0;
        if (wholeNumber(reading, number))
          status["counters"][words] = number;
        else
          status["counters"][words] = reading;
      }
    } else {
      while (below()) ++i;  // a part of a later build
    }
  }
  return status;
}

}  // namespace tavrin
