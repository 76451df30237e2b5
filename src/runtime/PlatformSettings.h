#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "PropertyReader.h"

namespace tavrin {

// The platform's settings and the names that depend on its mode, for every
// unit that reads them: a leaf, so that reading a setting ties no unit to
// the facade (OrvelPlatform), which sets them at start-up.
class PlatformSettings {
public:
  // The configuration the facade runs with; the defaults before start-up.
  // Set once, on the main thread, before the first actor exists.
  static const PropertyReader& configuration();
  static void use(const PropertyReader& configuration);

  // True while the facade creates the start-up actors.
  static bool isStartingUp() { return startingUp.load(std::memory_order_acquire); }
  static void setStartingUp(bool value) { startingUp.store(value, std::memory_order_release); }
  // The type names the start-up creates after the coordinator (the
  // coordinator representative, roles, role representatives, actors), one
  // entry per actor; empty outside the start-up.
  static std::vector<std::string> startupTypeNames();

  // In-process: the whole deployment is this process (the test kit's). The
  // factory starts no ORB and binds or claims nothing, the message manager
  // starts no ORB, and a name that no local actor bears is not bound. Set
  // once, before the first actor; never undone.
  static bool isInProcess() { return inProcess.load(std::memory_order_acquire); }
  static void runInProcess() { inProcess.store(true, std::memory_order_release); }

  // The coordinator representative's UAN and a role representative's name
  // for a mode (and a platform's name).
  static std::string coordinatorRepresentativeName(int mode, const std::string& platform);
  static std::string roleRepresentativeName(int mode, const std::string& roleName);

  // The sender name of every console message.
  static const char* const kOperatorName;

private:
  static std::atomic<const PropertyReader*> current;
  static std::atomic<bool> startingUp;
  static std::atomic<bool> inProcess;
};

}  // namespace tavrin
