#include "PlatformSettings.h"
#include "Plugin.h"

namespace tavrin {

std::string PluginRegistry::representativeNameOf(const std::string& role) {
  // Mode FDM's name: the only mode whose representatives exist.
  return PlatformSettings::roleRepresentativeName(0, role);
}

}  // namespace tavrin
