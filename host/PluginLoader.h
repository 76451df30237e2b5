#pragma once

#include <string>
#include <vector>

// Loads the plugins a properties file names (PLUGINS) and lets each register
// its actor types and role definitions, before the first actor is made.
class PluginLoader {
public:
  // What one plugin registered, for --check-config.
  struct Loaded {
    std::string file;
    std::vector<std::string> actorTypes;
    std::vector<std::string> roleDefinitions;
  };

  // Loads every file in order. The first that cannot be loaded, has no
  // entry point or was built for another plugin interface ends the loading:
  // the result is then the line that says which file and why (and the
  // plugins before it stay loaded). "" when all were loaded.
  static std::string loadAll(const std::vector<std::string>& files);
  // What each plugin loaded so far registered, in load order.
  static const std::vector<Loaded>& loaded();
};
