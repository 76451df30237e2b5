/*
 * Holds two lists under one mutex: the settings declared for each type, and the values given for
 * them. value() joins them at each read, looking in the given values before the declared defaults,
 * so declare() and useValues() may come in either order. Results are handed out as copies, which
 * stay valid when the lists change later.
 */
#include "TypeSettings.h"

#include <algorithm>
#include <mutex>

namespace tavrin {

struct TypeSettings::State {
  std::mutex pMutex;
  std::vector<Declared> declarations;               // guarded by pMutex
  std::vector<PropertyReader::TypeSetting> values;  // guarded by pMutex
};

TypeSettings::State& TypeSettings::state() {
  // Left allocated on purpose, so a thread still reading a setting as the process exits finds the
  // mutex and lists intact.
  static State* const made = new State;
  return *made;
}

namespace {

// Serves both lists, as their entries each have a type and a name. The iterator it returns holds
// only while the caller keeps the mutex.
template <class Entries>
auto findIn(Entries& entries, const std::string& type, const std::string& name) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& entry) { return entry.type == type && entry.name == name; });
}

}  // namespace

bool TypeSettings::declare(Declared setting) {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  // Checked and added under one lock, so of two threads declaring the same setting just one gets
  // true.
  if (findIn(held.declarations, setting.type, setting.name) != held.declarations.end()) return false;
  held.declarations.push_back(std::move(setting));
  return true;
}

std::vector<TypeSettings::Declared> TypeSettings::declared() {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  return held.declarations;
}

std::optional<TypeSettings::Declared> TypeSettings::find(const std::string& type, const std::string& name) {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  const auto found = findIn(held.declarations, type, name);
  if (found == held.declarations.end()) return std::nullopt;
  return *found;
}

void TypeSettings::useValues(std::vector<PropertyReader::TypeSetting> given) {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  held.values = std::move(given);
}

std::string TypeSettings::value(const std::string& type, const std::string& name) {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  // With a default of 10 and a given value of 25 this returns 25. A given value counts even where
  // nothing was declared.
  if (const auto found = findIn(held.values, type, name); found != held.values.end()) return found->value;
  if (const auto found = findIn(held.declarations, type, name); found != held.declarations.end())
    return found->defaultValue;
  return "";
}

void TypeSettings::clear() {
  State& held = state();
  const std::lock_guard<std::mutex> guard(held.pMutex);
  held.declarations.clear();
  held.values.clear();
}

}  // namespace tavrin
