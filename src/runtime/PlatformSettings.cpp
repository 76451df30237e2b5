/*
 * Keeps process-wide settings in atomics, so threads read them without a lock, and builds
 * representative names from a mode number; use() stores only a pointer, so the configuration
 * passed in must outlive every later read.
 */
#include "PlatformSettings.h"

namespace tavrin {

std::atomic<const PropertyReader*> PlatformSettings::current{nullptr};
std::atomic<bool> PlatformSettings::startingUp{false};
std::atomic<bool> PlatformSettings::inProcess{false};
const char* const PlatformSettings::kOperatorName = "OrvelPlatform";

const PropertyReader& PlatformSettings::configuration() {
  // Built on the first call, even if a configuration is already set, and kept until exit, so the
  // returned reference does not dangle.
  static const PropertyReader defaults;
  const PropertyReader* set = current.load(std::memory_order_acquire);
  return set != nullptr ? *set : defaults;
}

void PlatformSettings::use(const PropertyReader& configuration) {
  current.store(&configuration, std::memory_order_release);
}

std::vector<std::string> PlatformSettings::startupTypeNames() {
  return isStartingUp() ? configuration().startupTypeNames() : std::vector<std::string>();
}

std::string PlatformSettings::coordinatorRepresentativeName(int mode, const std::string& platform) {
  switch (mode) {
    case 0:
      return "uan:CRFDM:" + platform + ":1";
    case 1:
      return "uan:CRPDM:" + platform + ":1";
    case 2:
      return "uan:CRFCM:" + platform + ":1";
    default:
      return "CR";
  }
}

// Mode 1 turns BuyerRole into BuyerRRPDM; a mode outside 0 to 2 gives plain Buyer.
std::string PlatformSettings::roleRepresentativeName(int mode, const std::string& roleName) {
  // Role names end in "Role"; a shorter name keeps all its characters.
  std::string stripped = roleName.size() >= 4 ? roleName.substr(0, roleName.size() - 4) : roleName;
  switch (mode) {
    case 0:
      return stripped + "RRFDM";
    case 1:
      return stripped + "RRPDM";
    case 2:
      return stripped + "RRFCM";
    default:
      return stripped;
  }
}

}  // namespace tavrin
