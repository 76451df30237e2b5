#pragma once

#include <string>

namespace tavrin {

// The program's arguments: tavrin [options] [PROPERTIES_FILE].
class CommandLine {
public:
  // The properties file when none is named.
  static constexpr const char* kDefaultPropertiesFile = "properties.txt";
  // The environment variable that names the Naming Service, below the
  // option and above the file.
  static constexpr const char* kNamingServiceVariable = "TAVRIN_NAMING_SERVICE";

  // Reads argv with getopt_long. A wrong command line is said on standard
  // error; status() is then ExitStatus::kUsage.
  CommandLine(int argc, char* argv[]);

  bool wrong() const { return usageError; }
  bool help() const { return wantsHelp; }
  bool version() const { return wantsVersion; }
  bool checkConfig() const { return wantsCheck; }
  bool noConsole() const { return withoutConsole; }
  bool stampLines() const { return wantsStamps; }
  // --no-progress-lines: the progress lines are left out (Output::progress).
  bool noProgressLines() const { return withoutProgress; }
  const std::string& propertiesFile() const { return fileName; }
  // The Naming Service from the option, or else from the variable; "" when
  // neither names one. namingServiceOrigin() says which.
  const std::string& namingService() const { return namingServiceReference; }
  const std::string& namingServiceOrigin() const { return namingServiceFrom; }
  // The address of --metrics, "" when not given.
  const std::string& metrics() const { return metricsAddress; }

  // What --help writes on standard output.
  static std::string usage();
  // What --version writes: "tavrin <version>".
  static std::string versionLine();

private:
  void refuse(const std::string& why);

  bool usageError = false;
  bool wantsHelp = false;
  bool wantsVersion = false;
  bool wantsCheck = false;
  bool withoutConsole = false;
  bool wantsStamps = false;
  bool withoutProgress = false;
  std::string fileName = kDefaultPropertiesFile;
  std::string namingServiceReference;
  std::string namingServiceFrom;
  std::string metricsAddress;
};

}  // namespace tavrin
