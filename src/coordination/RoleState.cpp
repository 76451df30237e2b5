/*
 * Declares a role's states and keeps their current values as text. A StateDeclaration is built by
 * chained calls and then moved into a SharedState, where it no longer changes, while the values
 * change under a mutex. Typed reads look up the declared kind first and parse the stored text on
 * each call, so text that does not fit its kind shows up as a Failure when read, not when applied.
 */
#include "RoleState.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace tavrin {

namespace {

const char* kindName(StateDeclaration::Kind kind) {
  switch (kind) {
    case StateDeclaration::Kind::Number:
      return "a number";
    case StateDeclaration::Kind::Flag:
      return "a flag";
    default:
      return "a text";
  }
}

}  // namespace

// The first declaration of a name wins: a later one, even of another kind, is ignored and keeps
// neither its kind nor its initial value.
StateDeclaration& StateDeclaration::text(std::string name, std::string initial) {
  if (!find(name)) declared.push_back({std::move(name), Kind::Text, std::move(initial)});
  return *this;
}

// The initial text is not parsed here; SharedState::number reports one that is no number.
StateDeclaration& StateDeclaration::number(std::string name, std::string initial) {
  if (!find(name)) declared.push_back({std::move(name), Kind::Number, std::move(initial)});
  return *this;
}

StateDeclaration& StateDeclaration::flag(std::string name, bool initial) {
  if (!find(name)) declared.push_back({std::move(name), Kind::Flag, SharedState::flagText(initial)});
  return *this;
}

const StateDeclaration::Entry* StateDeclaration::find(const std::string& name) const {
  const auto entry =
      std::find_if(declared.begin(), declared.end(), [&](const Entry& each) { return each.name == name; });
  // Points into declared. Once a SharedState owns the declaration it is const, so the pointer then
  // holds for as long as the SharedState does.
  return entry == declared.end() ? nullptr : &*entry;
}

struct SharedState::Values {
  explicit Values(StateDeclaration declarationIn) : declaration(std::move(declarationIn)) {
    for (const StateDeclaration::Entry& entry : declaration.entries()) current[entry.name] = entry.initial;
  }

  // Const, so find may run on several threads without pValuesMutex. It also has to stand before
  // current, which the constructor fills from it.
  const StateDeclaration declaration;
  std::mutex pValuesMutex;
  // Guarded by pValuesMutex: checks read it on ORB threads while an update
  // writes it. Holds exactly the declared names.
  std::map<std::string, std::string> current;
};

SharedState::SharedState(StateDeclaration declaration)
    : values(std::make_unique<Values>(std::move(declaration))) {}

SharedState::~SharedState() = default;

const StateDeclaration& SharedState::declaration() const { return values->declaration; }

bool SharedState::declares(const std::string& name) const {
  return values->declaration.find(name) != nullptr;
}

bool SharedState::apply(const std::string& name, std::string value) {
  std::lock_guard<std::mutex> guard(values->pValuesMutex);
  // Looked up with find, since operator[] would add an undeclared name to current.
  const auto state = values->current.find(name);
  if (state == values->current.end()) return false;
  state->second = std::move(value);
  return true;
}

std::string SharedState::text(const std::string& name) const {
  std::lock_guard<std::mutex> guard(values->pValuesMutex);
  const auto state = values->current.find(name);
  // An undeclared name and an empty value both give ""; declares tells them apart.
  return state == values->current.end() ? "" : state->second;
}

Expected<long> SharedState::number(const std::string& name) const {
  const StateDeclaration::Entry* entry = values->declaration.find(name);
  if (!entry) return Failure{"no state \"" + name + "\" is declared"};
  if (entry->kind != StateDeclaration::Kind::Number)
    return Failure{"the state \"" + name + "\" is " + kindName(entry->kind) + ", not a number"};
  // text takes the mutex itself, so it must not be held here.
  return readNumber(text(name));
}

Expected<bool> SharedState::flag(const std::string& name) const {
  const StateDeclaration::Entry* entry = values->declaration.find(name);
  if (!entry) return Failure{"no state \"" + name + "\" is declared"};
  if (entry->kind != StateDeclaration::Kind::Flag)
    return Failure{"the state \"" + name + "\" is " + kindName(entry->kind) + ", not a flag"};
  return readFlag(text(name));
}

// The whole text must be one decimal number: "+5" skips the sign and gives 5, while "+-5" keeps
// its '+' and is refused, as are "", " 5" and "5a".
Expected<long> SharedState::readNumber(const std::string& text) {
  long number = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no '+'; a leading one is read as the sign it is.
  const char* begin = text.size() > 1 && text[0] == '+' && text[1] != '-' ? text.data() + 1 : text.data();
  const auto [stop, error] = std::from_chars(begin, end, number);
  // Tested first, because from_chars reports digits too large for a long apart from text that
  // holds no number.
  if (error == std::errc::result_out_of_range) return Failure{"\"" + text + "\" is out of a number's range"};
  // For "12a" there is no error, but stop is at the 'a', short of end.
  if (error != std::errc() || stop != end) return Failure{"\"" + text + "\" is no number"};
  return number;
}

// Matches exactly, case included, so "True" is refused. Both texts that flagText writes read back.
Expected<bool> SharedState::readFlag(const std::string& text) {
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return Failure{"\"" + text + "\" is no flag (true or false)"};
}

std::string SharedState::numberText(long number) { return std::to_string(number); }

std::string SharedState::flagText(bool flag) { return flag ? "true" : "false"; }

}  // namespace tavrin
