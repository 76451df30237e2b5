#include "ConfigurationCheck.h"

#include <optional>

#include "ActorTypes.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "OrbOptions.h"
#include "Output.h"
#include "PluginLoader.h"
#include "StateDirectory.h"
#include "TlsOptions.h"
#include "TypeSettings.h"

namespace tavrin {

namespace {

std::string listed(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The file's type settings go to the actors (TypeSettings), once the
// plugins have declared theirs; a setting that no type declares is warned
// about, as an unknown key is, and ignored.
void useTypeSettings(const PropertyReader& configuration) {
  std::vector<PropertyReader::TypeSetting> used;
  for (const PropertyReader::TypeSetting& given : configuration.typeSettings()) {
    const std::string key = given.type + "." + given.name;
    if (ActorTypes::find(given.type) == nullptr) {
      Output::warning(configuration.describe({given.line, "no actor type is named \"" + given.type +
                                                              "\", so its setting " + key + " is ignored"}));
    } else if (!TypeSettings::find(given.type, given.name)) {
      std::vector<std::string> declared;
      for (const TypeSettings::Declared& setting : TypeSettings::declared())
        if (setting.type == given.type) declared.push_back(setting.name);
      Output::warning(configuration.describe(
          {given.line, given.type + " declares no setting \"" + given.name +
                           "\" (its settings: " + listed(declared) + "), so " + key + " is ignored"}));
    } else {
      used.push_back(given);
    }
  }
  TypeSettings::useValues(std::move(used));
}

// "# Setting <key> (default <value>): <description>" and the setting in
// effect as a properties line, for --check-config.
std::string settingLines(const std::string& key) {
  const std::size_t dot = key.find('.');
  const std::optional<TypeSettings::Declared> setting =
      TypeSettings::find(key.substr(0, dot), key.substr(dot + 1));
  if (!setting) return "";
  const std::string value = TypeSettings::value(setting->type, setting->name);
  const std::string byDefault =
      setting->defaultValue.empty() ? "no default" : "default " + Output::excerpt(setting->defaultValue);
  return "# Setting " + key + " (" + byDefault + "): " + Output::excerpt(setting->description) + "\n" +
         (value.empty() ? "# " + key + " is not set" : key + " " + Output::excerpt(value)) + "\n";
}

}  // namespace

int ConfigurationCheck::load(const CommandLine& commandLine, PropertyReader& configuration,
                             const std::vector<Module>& modules) {
  const std::string& fileName = commandLine.propertiesFile();
  if (!configuration.readFile(fileName)) {
    Output::error(std::string(ExitStatus::kCannotStart) + "the properties file \"" +
                  Output::excerpt(fileName) + "\" cannot be read: " + configuration.readError());
    return ExitStatus::kNoInput;
  }
  // A platform's lines are stamped from here on; --check-config writes a
  // properties file, which stays as it is.
  if (!commandLine.checkConfig() && (commandLine.stampLines() || configuration.getStampLines()))
    Output::stampLines(configuration.getPlatformName());
  for (const PropertyReader::Remark& remark : configuration.remarks())
    Output::warning(configuration.describe(remark));
  if (!commandLine.namingService().empty())
    configuration.overrideNamingService(commandLine.namingService(), commandLine.namingServiceOrigin());
  if (!commandLine.metrics().empty()) configuration.overrideMetricsAddress(commandLine.metrics());
  if (commandLine.noProgressLines()) configuration.overrideProgressLines(false);
  if (!commandLine.checkConfig()) Output::keepProgressLines(configuration.getProgressLines());
  // The platform's own types and the program's modules say nothing, so
  // they come first; a check loads the plugins too, before anything else
  // can stop it, so that it knows their types whatever else is wrong.
  PluginLoader::addPlatformTypes();
  for (const Module& module : modules)
    if (module.name != "samples" || configuration.getSamples()) PluginLoader::loadModule(module);
  std::string pluginFault;
  if (commandLine.checkConfig()) {
    pluginFault = PluginLoader::loadAll(configuration.getPlugins());
    if (pluginFault.empty()) useTypeSettings(configuration);
  }
  for (const std::string& problem :
       {configuration.namingServiceProblem(), configuration.namingContextProblem(),
        configuration.platformNameProblem(),
        configuration.getMetricsAddress().empty()
            ? std::string()
            : PropertyReader::metricsAddressProblem(configuration.getMetricsAddress())}) {
    if (!problem.empty()) {
      Output::error(ExitStatus::kCannotStart + problem);
      return ExitStatus::kConfig;
    }
  }
  // The TLS files are read and checked here, before the ORB exists, which
  // takes them as it starts.
  const std::string tlsFault = TlsOptions::enable(
      {configuration.getTlsCaFile(), configuration.getTlsKeyFile(), configuration.getTlsKeyPasswordFile()},
      configuration.getPlatformName(), configuration.getNamingService());
  if (!tlsFault.empty()) {
    Output::error(ExitStatus::kCannotStart + tlsFault);
    return ExitStatus::kConfig;
  }
  // The socket's directory is settled before the ORB, which listens there
  // as it starts.
  if (configuration.getUnixSockets()) {
    if (TlsOptions::enabled()) {
      Output::warning("UNIX_SOCKETS YES is ignored: with TLS the platform listens on TLS alone");
    } else {
      const std::string socketFault = OrbOptions::listenOnUnixSocket();
      if (!socketFault.empty()) {
        Output::error(ExitStatus::kCannotStart + socketFault);
        return ExitStatus::kConfig;
      }
    }
  }
  // Before any actor is made: the start-up actors may be of plugins' types.
  if (!commandLine.checkConfig()) pluginFault = PluginLoader::loadAll(configuration.getPlugins());
  if (!pluginFault.empty()) {
    Output::error(ExitStatus::kCannotStart + pluginFault);
    return ExitStatus::kConfig;
  }
  if (!commandLine.checkConfig()) useTypeSettings(configuration);
  // Before any owner is made, so that none starts from its default state
  // over a file that holds its state; a check makes and changes nothing.
  const std::string directory = configuration.getStateDirectory();
  const std::string stateFault =
      commandLine.checkConfig() ? StateDirectory::check(directory) : StateDirectory::use(directory);
  if (!stateFault.empty()) {
    Output::error(ExitStatus::kCannotStart + stateFault);
    return ExitStatus::kConfig;
  }
  return ExitStatus::kDone;
}

int ConfigurationCheck::report(const CommandLine& commandLine, const PropertyReader& configuration) {
  std::string text = "# Settings of " + commandLine.propertiesFile() + "\n";
  for (const std::string& line : configuration.settings()) text += line + "\n";
  for (const PluginLoader::Loaded& plugin : PluginLoader::loaded()) {
    if (!plugin.isModule)
      text += "# Plugin " + plugin.file + " registered actor types: " + listed(plugin.actorTypes) +
              "; role definitions: " + listed(plugin.roleDefinitions) + "\n";
    for (const std::string& setting : plugin.settings) text += settingLines(setting);
  }
  Output::write(text);

  int status = ExitStatus::kDone;
  for (const std::string& type : configuration.startupTypeNames()) {
    if (ActorTypes::find(type) != nullptr) continue;
    Output::warning(configuration.describe({0, "no actor type is named \"" + Output::excerpt(type) +
                                                   "\"; the platform says \"Unknown actor type\" for it"}));
    status = ExitStatus::kConfig;
  }
  return status;
}

}  // namespace tavrin
