// The readers of coordination events and tagged messages on any text, and the
// builders read back: fields without '|' come back by position unchanged, and
// so does the message of a check or an ask, whatever '|'s it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Events.h"
#include "FuzzCheck.h"
#include "Utility.h"

using namespace tavrin;

namespace {

using Strings = std::vector<std::string>;

// The fields a reader gives: those of the delimiter split, but in a check or
// an ask with more fields than its own the extra fields, '|'s and all, are
// its message's (field 2 of a check, 3 of an ask); the fields after the
// message are the last ones.
Strings expectedFields(const std::string& text) {
  Strings fields = Utility::split(text, Events::kSeparator);
  std::size_t message = 0;
  std::size_t after = 0;
  if (fields[0] == "check") {
    message = 2;
    after = 4;
  } else if (fields[0] == "ask") {
    message = 3;
    after = 3;
  }
  if (after == 0 || fields.size() <= message + after + 1) return fields;
  const std::size_t extra = fields.size() - (message + after + 1);
  for (std::size_t i = 1; i <= extra; ++i) fields[message] += "|" + fields[message + i];
  fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(message) + 1,
               fields.begin() + static_cast<std::ptrdiff_t>(message + extra) + 1);
  return fields;
}

void checkRead(const std::string& text) {
  const Events::Event event = Events::read(text);
  const Strings fields = expectedFields(text);
  FUZZ_CHECK(event.size() == fields.size());
  FUZZ_CHECK(event.size() >= 1);
  for (std::size_t i = 0; i < event.size() + 3; ++i)
    FUZZ_CHECK(event.field(i) == (i < fields.size() ? fields[i] : std::string()));
  FUZZ_CHECK(&event.keyword() == &event.field(0));
  FUZZ_CHECK(event.is(fields[0]));
  FUZZ_CHECK(!event.is(fields[0] + "x"));
  // Positions far past the end read as empty too.
  FUZZ_CHECK(event.field(static_cast<std::size_t>(-1)).empty());
  // The fields joined again are the text.
  std::string joined = event.field(0);
  for (std::size_t i = 1; i < event.size(); ++i) joined += "|" + event.field(i);
  FUZZ_CHECK(joined == text);
  // A text handed on reads the same.
  const Events::Event consumed = Events::read(std::string(text));
  FUZZ_CHECK(consumed.size() == fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) FUZZ_CHECK(consumed.field(i) == fields[i]);

  const Events::Tagged tagged = Events::readTagged(text);
  const std::size_t bar = text.find(Events::kSeparator);
  if (bar == std::string::npos) {
    FUZZ_CHECK(tagged.senderRole.empty());
    FUZZ_CHECK(tagged.message == text);
  } else {
    FUZZ_CHECK(tagged.senderRole.find(Events::kSeparator) == std::string::npos);
    FUZZ_CHECK(tagged.senderRole + "|" + tagged.message == text);
  }
}

// Reads the built text back and compares every field, and one past the end.
void checkBuilt(const std::string& built, const Strings& fields) {
  const Events::Event event = Events::read(built);
  FUZZ_CHECK(event.size() == fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) FUZZ_CHECK(event.field(i) == fields[i]);
  FUZZ_CHECK(event.field(fields.size()).empty());
  FUZZ_CHECK(event.is(fields[0]));
}

void checkBuilders(const Strings& parts) {
  // Fields of the builders, taken from the input; none holds a '|'.
  auto at = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  const std::string a = at(0), b = at(1), c = at(2), d = at(3), e = at(4);

  checkBuilt(Events::role(), {"role"});
  checkBuilt(Events::lock(), {"lock"});
  checkBuilt(Events::unlock(), {"unlock"});
  checkBuilt(Events::join(a), {"join", a});
  checkBuilt(Events::leave(a), {"leave", a});
  checkBuilt(Events::registerName(a), {"register", a});
  checkBuilt(Events::update(a, b), {"update", a, b});
  checkBuilt(Events::check(a, b, c, d, e), {"check", a, b, "parameters", c, d, e});
  checkBuilt(Events::ask(a, b, c, d, e), {"ask", "constraintType", a, b, c, d, e});
  checkBuilt(Events::setQoSLevel(a), {"setQoSLevel", a});
  checkBuilt(Events::setResource(a), {"setResource", a});
  checkBuilt(Events::setWeather(a), {"setWeather", a});

  // A tagged message, a check and an ask: the names have no '|', the message
  // may hold any.
  const std::string message = parts.size() > 1 ? parts[1] + "|" + c + "||" : b;
  checkBuilt(Events::check(a, message, c, d, e), {"check", a, message, "parameters", c, d, e});
  checkBuilt(Events::ask(a, message, c, d, e), {"ask", "constraintType", a, message, c, d, e});
  Events::Event consumed = Events::read(Events::check(a, message, c, d, e));
  FUZZ_CHECK(consumed.take(2) == message);
  FUZZ_CHECK(consumed.field(5) == d && consumed.field(6) == e);
  const Events::Tagged tagged = Events::readTagged(Events::tagged(a, message));
  FUZZ_CHECK(tagged.senderRole == a);
  FUZZ_CHECK(tagged.message == message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkRead(text);
  checkBuilders(Utility::split(text, Events::kSeparator));
  // The same event as it would arrive after a tagged message's split.
  checkRead(Events::readTagged(text).message);
  return 0;
}
