/*
 * Reads the properties file into a PropertyReader, judges whether the platform can start with it,
 * and prints the settings on request. load stops at the first fatal problem and returns an exit
 * status, kNoInput for an unreadable file and kConfig for unusable settings, while remarks are
 * merely printed. report works on the configuration load has filled and adds a line for start-up
 * types that ActorTypes does not know.
 */
#include "ConfigurationCheck.h"

#include "ActorTypes.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "Output.h"
#include "TlsOptions.h"

int ConfigurationCheck::load(const CommandLine& commandLine, PropertyReader& configuration) {
  const std::string& fileName = commandLine.propertiesFile();
  if (!configuration.readFile(fileName)) {
    Output::error(std::string(ExitStatus::kCannotStart) + "the properties file \"" +
                  Output::excerpt(fileName) + "\" cannot be read: " + configuration.readError());
    return ExitStatus::kNoInput;
  }
  for (const PropertyReader::Remark& remark : configuration.remarks())
    Output::error(configuration.describe(remark));
  // Applied before the problems are asked for, so a value given on the command line is the one
  // judged here and later handed to TlsOptions.
  if (!commandLine.namingService().empty())
    configuration.overrideNamingService(commandLine.namingService(), commandLine.namingServiceOrigin());
  for (const std::string& problem :
       {configuration.namingServiceProblem(), configuration.namingContextProblem()}) {
    if (!problem.empty()) {
      Output::error(ExitStatus::kCannotStart + problem);
      return ExitStatus::kConfig;
    }
  }
  // The TLS files are read and checked here, before the ORB exists, which
  // takes them as it starts.
  const std::string tlsFault = TlsOptions::enable(
      {configuration.getTlsCaFile(), configuration.getTlsKeyFile(),
       configuration.getTlsKeyPasswordFile()},
      configuration.getPlatformName(), configuration.getNamingService());
  if (!tlsFault.empty()) {
    Output::error(ExitStatus::kCannotStart + tlsFault);
    return ExitStatus::kConfig;
  }
  return ExitStatus::kDone;
}

void ConfigurationCheck::report(const CommandLine& commandLine, const PropertyReader& configuration) {
  std::string text = "# Settings of " + commandLine.propertiesFile() + "\n";
  for (const std::string& line : configuration.settings()) text += line + "\n";
  Output::write(text);

  for (const std::string& type : configuration.startupTypeNames())
    if (ActorTypes::find(type) == nullptr)
      Output::error(configuration.describe(
          {0, "no actor type is named \"" + Output::excerpt(type) +
                  "\"; the platform says \"Unknown actor type\" for it"}));
}
