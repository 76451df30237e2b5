#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Api.h"
#include "Expected.h"

namespace tavrin {

// The shared state of a role, declared once and used by the role and by
// each of its representatives: every state's name, how its value is read,
// and the text it holds until a value arrives. Values travel as text (the
// "update" events); the kind says how a reader takes that text.
//
//   StateDeclaration().number("limit", "none").flag("open", false)
class TAVRIN_API StateDeclaration {
public:
  enum class Kind { Text, Number, Flag };

  struct Entry {
    std::string name;
    Kind kind;
    std::string initial;
  };

  // Each adds one state, whose name is a word that is no keyword of the
  // coordination events ("join", "update", "check"...); a name declared
  // again keeps its first declaration.
  StateDeclaration& text(std::string name, std::string initial = "");
  // initial is a text too, so that a number may start as none ("none").
  StateDeclaration& number(std::string name, std::string initial = "");
  StateDeclaration& flag(std::string name, bool initial = false);

  const std::vector<Entry>& entries() const { return declared; }
  // The entry of name; null when name is not declared.
  const Entry* find(const std::string& name) const;

private:
  std::vector<Entry> declared;
};

// The current values of one declaration, for one role or one
// representative: applied by the platform's updates, read by its checks on
// any thread. Every read and every apply is atomic.
class TAVRIN_API SharedState {
public:
  explicit SharedState(StateDeclaration declaration);
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  const StateDeclaration& declaration() const;
  bool declares(const std::string& name) const;
  // Sets a declared state to value; false, and nothing changed, for a name
  // that is not declared.
  bool apply(const std::string& name, std::string value);

  // The state's current text; "" for a name that is not declared.
  std::string text(const std::string& name) const;
  // The state's current value, read as its kind: a failure that says why
  // for a name that is not declared, one declared of another kind, or a
  // text that is no value of the kind (a number that is none yet).
  Expected<long> number(const std::string& name) const;
  Expected<bool> flag(const std::string& name) const;

  // How a number and a flag are read from a text, and written into one.
  // A number is a whole decimal number, sign and all; a flag is "true" or
  // "false" ("yes"/"no" and "1"/"0" read as well).
  static Expected<long> readNumber(const std::string& text);
  static Expected<bool> readFlag(const std::string& text);
  static std::string numberText(long number);
  static std::string flagText(bool flag);

private:
  struct Values;
  std::unique_ptr<Values> values;
};

}  // namespace tavrin
