#pragma once

#include <string>
#include <vector>

#include "Platform.h"

namespace tavrin {

// Loads the plugins a properties file names (PLUGINS) and lets each register
// its actor types, role definitions and the settings of its types, before
// the first actor is made.
class PluginLoader {
public:
  // What one plugin registered, for --check-config.
  struct Loaded {
    std::string file;
    std::vector<std::string> actorTypes;
    std::vector<std::string> roleDefinitions;
    // A module of the program (Module), not a plugin's file.
    bool isModule = false;
    // The settings it declared for its types, as "<TypeName>.<setting>"
    // (their defaults and descriptions are the runtime's, TypeSettings).
    std::vector<std::string> settings = {};
  };

  // The platform's own types: the coordinator and its representative.
  // Registered first, once.
  static void addPlatformTypes();
  // Lets one of the program's modules register, through the registry a
  // plugin sees; its names are then taken for the plugins.
  static void loadModule(const Module& module);

  // Loads every file in order. The first that cannot be loaded, has no
  // entry point or was built for another plugin interface ends the loading:
  // the result is then the line that says which file and why (and the
  // plugins before it stay loaded). "" when all were loaded.
  static std::string loadAll(const std::vector<std::string>& files);
  // What each module and plugin loaded so far registered, in load order.
  static const std::vector<Loaded>& loaded();
};

}  // namespace tavrin
