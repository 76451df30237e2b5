#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Api.h"

namespace tavrin {

class PluginRegistry;

// A part of the program that registers actor types and role definitions
// through the registry a plugin sees (Plugin.h), before any plugin: the
// tavrin program's samples are one.
struct Module {
  std::string name;
  std::function<void(PluginRegistry&)> registerTypes;
};

// Runs one platform as the tavrin program does, from its command line: its
// modules register first, then the plugins its properties file names. It
// returns the exit status (ExitStatus) when the platform ends from the
// console or cannot start; the program then ends the process, whose ORB
// threads still serve, without running static destructors (_exit). A
// platform that ends on SIGTERM or SIGINT calls end with its status on the
// signal's thread, and end does not return.
TAVRIN_API int runPlatform(int argc, char* argv[], const std::vector<Module>& modules,
                           void (*end)(int status));

}  // namespace tavrin
