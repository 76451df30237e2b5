#include "PluginLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "CRFDM.h"
#include "Coordinator.h"
#include "Output.h"
#include "Plugin.h"
#include "PluginTrust.h"
#include "PropertyReader.h"
#include "RRBase.h"
#include "RoleDefinitions.h"
#include "TypeSettings.h"

namespace tavrin {

namespace {

std::vector<PluginLoader::Loaded>& loadedPlugins() {
  static std::vector<PluginLoader::Loaded> plugins;
  return plugins;
}

// How lines name what registered: "the plugin <file>" or "the module <name>".
std::string sourceOf(const PluginLoader::Loaded& loaded) {
  return (loaded.isModule ? "the module " : "the plugin ") + loaded.file;
}

// The same, as a line starts it: "The plugin <file>", "The module <name>".
std::string sourceStartingALine(const PluginLoader::Loaded& loaded) {
  return (loaded.isModule ? "The module " : "The plugin ") + loaded.file;
}

// Who registered the type name already: a module, a plugin, or the platform.
std::string ownerOf(const std::string& typeName) {
  for (const PluginLoader::Loaded& plugin : loadedPlugins())
    for (const std::string& name : plugin.actorTypes)
      if (name == typeName) return sourceOf(plugin) + " registered already";
  return "is the platform's own";
}

// Which other module or plugin defined the role already: nullptr when none
// did. One module may repeat a definition of its own (the samples do, on
// purpose); a second source's would recruit its actors into the first's role.
const PluginLoader::Loaded* roleDefinerOtherThan(const PluginLoader::Loaded& self, const std::string& role) {
  for (const PluginLoader::Loaded& source : loadedPlugins()) {
    if (&source == &self) continue;
    const std::vector<std::string>& roles = source.roleDefinitions;
    if (std::find(roles.begin(), roles.end(), role) != roles.end()) return &source;
  }
  return nullptr;
}

// Why name cannot be a type's or a role's: "" when it is one
// (PropertyReader::isTypeName).
std::string nameProblem(const std::string& name) {
  return PropertyReader::isTypeName(name)
             ? ""
             : "is no word of 1 to " + std::to_string(PropertyReader::kLongestTypeName) +
                   " letters, digits and '_' that starts with a letter";
}

// A representative registered under a name the platform never looks up:
// its owner role, and the name the platform derives for that role's
// representative.
struct MisnamedRepresentative {
  std::string role;
  std::string derived;
};

// For a representative type (bound outside mode FDM, as addRepresentative
// and addPlainRepresentative register one), whether its name is not the one
// the platform derives for its owner role. One actor is made to read its
// owner; a type whose actor cannot be made is left to the factory, which
// reports that when it makes one.
std::optional<MisnamedRepresentative> misnamedRepresentative(const ActorTypes::Type& type) {
  if (type.binding != ActorTypes::Binding::OutsideFDM || !type.make) return std::nullopt;
  std::unique_ptr<Actor> sample;
  try {
    sample.reset(type.make());
  } catch (...) {
    return std::nullopt;
  }
  const auto* representative = dynamic_cast<const RRBase*>(sample.get());
  if (representative == nullptr) return std::nullopt;
  const std::string role = representative->getOwnerRole();
  const std::string derived = PluginRegistry::representativeNameOf(role);
  if (derived == type.name) return std::nullopt;
  return MisnamedRepresentative{role, derived};
}

// The registry one plugin's entry point sees: it records what the plugin
// registered and refuses a type name that is taken, or that is no word a
// UAN can carry, with a line; so it does a setting that is not of its
// types, or that no properties line can set.
class RecordingRegistry : public PluginRegistry {
public:
  explicit RecordingRegistry(PluginLoader::Loaded& recordIn) : record(recordIn) {}

  // A role's type and its definition stand or fall together (addRole
  // registers both): a type named after a role another source defined is
  // refused, and a refused type takes this source's definitions of its name
  // with it.
  bool addActorType(ActorTypes::Type type) override {
    const std::string name = type.name;
    if (!namesAnotherSourcesRole(name) && takeActorType(std::move(type))) return true;
    refusedTypes.push_back(name);
    dropRoleDefinitions(name);
    return false;
  }

  // A definition of a role that another source defined, or whose role type
  // this source saw refused, is refused.
  bool addRoleDefinition(std::string role, criteria requirements) override {
    if (nameProblem(role).empty()) {
      if (const PluginLoader::Loaded* definer = roleDefinerOtherThan(record, role)) {
        Output::error(sourceStartingALine(record) + " registers the role definition \"" + role +
                      "\", which " + sourceOf(*definer) + " registered already; it is refused.");
        return false;
      }
      if (roleTypeRefused(role)) {
        Output::error(sourceStartingALine(record) + " registers the role definition \"" + role +
                      "\", whose role type was refused; it is refused.");
        return false;
      }
    }
    return takeRoleDefinition(std::move(role), std::move(requirements));
  }

  bool addSetting(std::string typeName, std::string setting, std::string defaultValue,
                  std::string description) override {
    const std::string key = typeName + "." + setting;
    const auto refuse = [&](const std::string& why) {
      Output::error(sourceStartingALine(record) + " declares the setting \"" + Output::excerpt(key) +
                    "\", which " + why + "; it is refused.");
      return false;
    };
    if (std::find(record.actorTypes.begin(), record.actorTypes.end(), typeName) == record.actorTypes.end())
      return refuse("is not of an actor type it registered (a type is registered before its settings)");
    if (const std::string problem = PropertyReader::typeSettingProblem(key); !problem.empty())
      return refuse("a properties file cannot set: " + problem);
    if (!TypeSettings::declare({typeName, setting, std::move(defaultValue), std::move(description)}))
      return refuse("the type declares already");
    record.settings.push_back(key);
    return true;
  }

private:
  bool takeActorType(ActorTypes::Type type) {
    const std::string name = type.name;
    if (const std::string problem = nameProblem(name); !problem.empty() && !name.empty()) {
      Output::error(sourceStartingALine(record) + " registers the actor type \"" + Output::excerpt(name) +
                    "\", which " + problem + "; it is refused.");
      return false;
    }
    // Only a plugin's: the program's own modules keep the names they had.
    if (const auto misnamed = record.isModule ? std::nullopt : misnamedRepresentative(type)) {
      Output::error("The plugin " + record.file + " registers the representative \"" + Output::excerpt(name) +
                    "\" of the role " + Output::excerpt(misnamed->role) +
                    ", which the platform looks up as \"" + Output::excerpt(misnamed->derived) +
                    "\"; it is refused.");
      return false;
    }
    const bool taken = ActorTypes::find(name) != nullptr;
    if (!ActorTypes::add(std::move(type))) {
      Output::error(sourceStartingALine(record) + " registers the actor type \"" + Output::excerpt(name) +
                    "\", which " + (taken ? ownerOf(name) : "has no name or no maker") + "; it is refused.");
      return false;
    }
    record.actorTypes.push_back(name);
    return true;
  }

  bool takeRoleDefinition(std::string role, criteria requirements) {
    const std::string name = role;
    if (const std::string problem = nameProblem(name); !problem.empty() && !name.empty()) {
      Output::error(sourceStartingALine(record) + " registers the role definition \"" +
                    Output::excerpt(name) + "\", which " + problem + "; it is refused.");
      return false;
    }
    if (!RoleDefinitions::add({std::move(role), std::move(requirements)})) {
      Output::error(sourceStartingALine(record) + " registers the role definition \"" +
                    Output::excerpt(name) + "\", which is refused: " +
                    (name.empty() ? "its role name is empty." : "roles are already being recruited."));
      return false;
    }
    record.roleDefinitions.push_back(name);
    return true;
  }

  // Refuses, with a line, a free type name that another source defined as
  // a role: its actor would be that role's.
  bool namesAnotherSourcesRole(const std::string& name) const {
    if (ActorTypes::find(name) != nullptr || !nameProblem(name).empty()) return false;
    const PluginLoader::Loaded* definer = roleDefinerOtherThan(record, name);
    if (definer == nullptr) return false;
    Output::error(sourceStartingALine(record) + " registers the actor type \"" + name +
                  "\", which names the role " + sourceOf(*definer) + " defined; it is refused.");
    return true;
  }

  // Whether this source saw the role's type refused, and holds no type of
  // that name (a type it registers twice keeps its first, and its role).
  bool roleTypeRefused(const std::string& role) const {
    const std::vector<std::string>& types = record.actorTypes;
    return std::find(refusedTypes.begin(), refusedTypes.end(), role) != refusedTypes.end() &&
           std::find(types.begin(), types.end(), role) == types.end();
  }

  // Takes back the definitions of a role whose type was refused after them.
  void dropRoleDefinitions(const std::string& role) {
    std::vector<std::string>& roles = record.roleDefinitions;
    if (!roleTypeRefused(role) || std::find(roles.begin(), roles.end(), role) == roles.end() ||
        !RoleDefinitions::remove(role))
      return;
    roles.erase(std::remove(roles.begin(), roles.end(), role), roles.end());
    Output::error(sourceStartingALine(record) + " registered the role definition \"" + role +
                  "\", whose role type was refused; it is dropped.");
  }

  PluginLoader::Loaded& record;
  // The type names this source saw refused.
  std::vector<std::string> refusedTypes;
};

// Registers the registry's types and definitions, or says why it cannot:
// "" when entry returned.
std::string registerWith(const std::function<void(PluginRegistry&)>& entry, PluginLoader::Loaded record) {
  loadedPlugins().push_back(std::move(record));
  RecordingRegistry registry(loadedPlugins().back());
  try {
    entry(registry);
  } catch (const std::exception& error) {
    return std::string("its entry point threw: ") + Output::excerpt(error.what());
  } catch (...) {
    return "its entry point threw";
  }
  return "";
}

std::string cannotLoad(const std::string& file, const std::string& reason) {
  return "the plugin " + Output::excerpt(file) + " cannot be loaded: " + reason;
}

// Loads one plugin; "" when it registered, else why not.
std::string load(const std::string& file) {
  // Said before any of its code runs (its static constructors run in
  // dlopen): a plugin that aborts or exits there is named by the last line.
  Output::notice("Loading the plugin " + Output::excerpt(file) + ".");
  // Judged before dlopen runs any of its code; the resolved path is opened,
  // so a link changed after the check changes nothing.
  const Expected<std::string> trusted = PluginTrust::trustedPath(file);
  if (!trusted) return cannotLoad(file, trusted.error().reason);
  // Never closed: the types it registered run its code until the process ends.
  void* library = dlopen(trusted->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return cannotLoad(file, reason != nullptr ? reason : "the system gives no reason");
  }
  const auto* version = static_cast<const int*>(dlsym(library, TAVRIN_PLUGIN_VERSION_SYMBOL));
  using Entry = void (*)(PluginRegistry&);
  const auto entry = reinterpret_cast<Entry>(dlsym(library, TAVRIN_PLUGIN_ENTRY_SYMBOL));
  if (entry == nullptr)
    return cannotLoad(file, std::string("it has no entry point ") + TAVRIN_PLUGIN_ENTRY_SYMBOL +
                                " (a plugin defines it with TAVRIN_PLUGIN)");
  if (version == nullptr)
    return cannotLoad(file, std::string("it does not say which plugin interface it was built for (") +
                                TAVRIN_PLUGIN_VERSION_SYMBOL + "; TAVRIN_PLUGIN defines it)");
  if (*version != TAVRIN_PLUGIN_INTERFACE_VERSION)
    return cannotLoad(file, "it was built for plugin interface " + std::to_string(*version) +
                                ", and this platform has plugin interface " +
                                std::to_string(TAVRIN_PLUGIN_INTERFACE_VERSION) +
                                "; build it against this platform's headers");
  const std::string fault = registerWith(entry, {file, {}, {}, false});
  return fault.empty() ? "" : cannotLoad(file, fault);
}

}  // namespace

void PluginLoader::addPlatformTypes() {
  static const bool added = [] {
    using Binding = ActorTypes::Binding;
    ActorTypes::add({"Coordinator", [] { return static_cast<Actor*>(new Coordinator); }, true,
                     Binding::OnePerDeployment});
    ActorTypes::add({"CRFDM", [] { return static_cast<Actor*>(new CRFDM); }, false, Binding::Always});
    return true;
  }();
  (void)added;
}

void PluginLoader::loadModule(const Module& module) {
  const std::string fault = registerWith(module.registerTypes, {module.name, {}, {}, true});
  if (!fault.empty()) Output::error("The module " + module.name + " cannot be registered: " + fault + ".");
}

std::string PluginLoader::loadAll(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const std::string fault = load(file);
    if (!fault.empty()) return fault;
  }
  return "";
}

const std::vector<PluginLoader::Loaded>& PluginLoader::loaded() { return loadedPlugins(); }

}  // namespace tavrin
