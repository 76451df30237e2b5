#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PropertyReader.h"

namespace tavrin {

// The settings of the actor types: each one that a plugin declares for a
// type of its own (PluginRegistry::addSetting), with its default and what it
// means, and the values that the properties file gives them
// ("<TypeName>.<setting> <value>" lines). The host declares and fills them
// at start-up, before the first actor is made; actors read them
// (Actor::setting) on any thread.
class TypeSettings {
public:
  struct Declared {
    std::string type;
    std::string name;
    std::string defaultValue;
    std::string description;
  };

  // Declares a setting; false when the type declares it already (the first
  // declaration stays).
  static bool declare(Declared setting);
  // Every declaration, in the order made.
  static std::vector<Declared> declared();
  // The declaration of type's setting, if it has one.
  static std::optional<Declared> find(const std::string& type, const std::string& name);

  // The values the file gives, which replace those given before.
  static void useValues(std::vector<PropertyReader::TypeSetting> values);
  // The value in effect: the file's, else the declared default, else "".
  static std::string value(const std::string& type, const std::string& name);

  // For tests: no declarations and no values.
  static void clear();

private:
  struct State;
  // Made on first use, never destroyed.
  static State& state();
};

}  // namespace tavrin
