#pragma once

#include <string>
#include <utility>

#include "ActorTypes.h"
#include "Api.h"
#include "Criteria.h"
#include "RRFDM.h"

namespace tavrin {

// What a plugin of actor types sees of the platform it is loaded into.
//
// A plugin is a shared library named by the PLUGINS key of a platform's
// properties file. The platform loads each one at start-up, before it makes
// its first actor, checks that it was built for this plugin interface and
// calls its entry point once, on the main thread, with a registry: the
// plugin registers its actor types and role definitions there and nowhere
// else. The built-in types and role definitions come first; a name that is
// taken already is refused with a line on standard error. The library stays
// loaded for the life of the process.
//
//   #include <tavrin/Plugin.h>
//   void registerMeter(PluginRegistry& registry) { ... }
//   TAVRIN_PLUGIN(registerMeter)

// Raised whenever a change to this interface, or to the classes a plugin
// derives from, would break plugins built before it.
#define TAVRIN_PLUGIN_INTERFACE_VERSION 5

class TAVRIN_API PluginRegistry {
public:
  virtual ~PluginRegistry() = default;

  // An actor type under name: made by type.make, named and bound as the
  // type's fields say. False when the name is taken (by a built-in type or
  // another plugin) or empty; a line on standard error says so.
  virtual bool addActorType(ActorTypes::Type type) = 0;
  // A role definition, tried after the built-in ones: an actor whose
  // behavior equals requirements plays role. False for an empty role name.
  virtual bool addRoleDefinition(std::string role, criteria requirements) = 0;
  // A setting of typeName, a type this plugin registered before: a
  // properties file sets it with a line "<typeName>.<setting> <value>", and
  // the type's actors read it (Actor::setting), defaultValue where the file
  // gives none. description is one line, which --check-config shows beside
  // the value in effect. False, with a line on standard error, when the type
  // is not this plugin's, the setting's name is not letters, digits and '_',
  // or the type declares it already.
  virtual bool addSetting(std::string typeName, std::string setting, std::string defaultValue,
                          std::string description) = 0;

  // An ordinary actor type: numbered UANs (uan:<name>:<platform>:<n>),
  // served and bound.
  template <class T>
  bool addActor(std::string name) {
    return addActorType(
        {std::move(name), [] { return static_cast<Actor*>(new T); }, false, ActorTypes::Binding::Always});
  }
  // As addActor, but its actors handle their one-way messages one at a
  // time, in the order they arrive, whoever sent them: their state needs no
  // lock. Synchronous calls still nest as they come.
  template <class T>
  bool addOneAtATimeActor(std::string name) {
    ActorTypes::Type type{std::move(name), [] { return static_cast<Actor*>(new T); }, false,
                          ActorTypes::Binding::Always};
    type.oneAtATime = true;
    return addActorType(std::move(type));
  }
  // A role type (named and bound by its role name) and its definition.
  template <class T>
  bool addRole(std::string role, criteria requirements) {
    const bool typeAdded = addRoleType<T>(role);
    return addRoleDefinition(std::move(role), std::move(requirements)) && typeAdded;
  }
  // A role type alone, for a role whose definition is added apart
  // (addRoleDefinition), where the order of the definitions matters.
  template <class T>
  bool addRoleType(std::string role) {
    return addActorType(
        {std::move(role), [] { return static_cast<Actor*>(new T); }, true, ActorTypes::Binding::Always});
  }
  // A role representative of class T, under the name the platform derives
  // for its role in mode FDM (representativeNameOf: the role name less its
  // last four characters, followed by "RRFDM"): simple-named, bound only
  // outside mode FDM.
  template <class T>
  bool addRepresentative(std::string name) {
    return addActorType(
        {std::move(name), [] { return static_cast<Actor*>(new T); }, true, ActorTypes::Binding::OutsideFDM});
  }
  // A plain representative (RRFDM) of ownerRole, for a role whose
  // representatives keep no state of their own.
  bool addPlainRepresentative(std::string name, std::string ownerRole) {
    return addActorType({std::move(name), [ownerRole] { return static_cast<Actor*>(new RRFDM(ownerRole)); },
                         true, ActorTypes::Binding::OutsideFDM});
  }
  // A role type R, its definition and its representative RR under the name
  // the platform derives for the role in mode FDM (representativeNameOf):
  // the three registrations a role with a representative of its own needs.
  template <class R, class RR>
  bool addRoleWithRepresentative(std::string role, criteria requirements) {
    const std::string representative = representativeNameOf(role);
    const bool roleAdded = addRole<R>(std::move(role), std::move(requirements));
    return addRepresentative<RR>(representative) && roleAdded;
  }

  // The name under which the platform looks up role's representative in
  // mode FDM ("MeterRole": "MeterRRFDM"). A plugin's representative
  // registered under any other name is refused.
  static std::string representativeNameOf(const std::string& role);
};

// The names the platform looks up in a plugin.
#define TAVRIN_PLUGIN_VERSION_SYMBOL "tavrin_plugin_interface_version"
#define TAVRIN_PLUGIN_ENTRY_SYMBOL "tavrin_plugin_register"

// Defines the plugin's entry point: registerFunction(PluginRegistry&) is
// called once, at start-up.
#define TAVRIN_PLUGIN(registerFunction)                                                         \
  extern "C" __attribute__((visibility("default"))) const int tavrin_plugin_interface_version = \
      TAVRIN_PLUGIN_INTERFACE_VERSION;                                                          \
  extern "C" __attribute__((visibility("default"))) void tavrin_plugin_register(                \
      ::tavrin::PluginRegistry& registry) {                                                     \
    registerFunction(registry);                                                                 \
  }

}  // namespace tavrin
