#pragma once

#include <string>

#include "Platform.h"
#include "PropertyReader.h"

namespace tavrin {

class CommandLine;

// Reads the properties file that the command line names, with the command
// line's Naming Service over the file's, and says on standard error what is
// wrong with it: the reader's remarks as warnings, and why no platform can
// start from it.
class ConfigurationCheck {
public:
  // ExitStatus::kDone when a platform can start from configuration; the
  // status to end with otherwise. The platform's own types and the
  // program's modules register before the plugins the file names.
  static int load(const CommandLine& commandLine, PropertyReader& configuration,
                  const std::vector<Module>& modules);
  // For --check-config: the settings in effect on standard output, and the
  // actor type names that the factory does not know as warnings;
  // ExitStatus::kConfig when there is one, ExitStatus::kDone otherwise.
  static int report(const CommandLine& commandLine, const PropertyReader& configuration);
};

}  // namespace tavrin
