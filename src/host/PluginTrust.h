#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "Expected.h"

namespace tavrin {

// Whether a plugin's file is one the platform may run, as ssh and sudo judge
// the files they trust: links are resolved first, then the file and every
// folder on its resolved path up to "/" must be owned by root or by the
// platform's own (effective) user and be writable by no one else (neither
// group- nor world-writable). A folder that others may write but that has
// the sticky bit (such as /tmp) passes as a folder on the path: others
// cannot rename or remove the entries they do not own in it, so what lies
// below it is still judged by its own owner and mode.
class PluginTrust {
public:
  // What the check reads of one path: its type and permission bits, and its
  // owner.
  struct Facts {
    mode_t mode = 0;
    uid_t owner = 0;
  };
  using Examine = std::function<Expected<Facts>(const std::string& path)>;

  // The file's resolved path, the one to open, once it and its folders are
  // trusted; else why the plugin is not.
  static Expected<std::string> trustedPath(const std::string& file);
  // Judges a resolved path (absolute, without links): the file first, then
  // each folder up to "/", with examine standing for stat.
  static Expected<void> check(const std::string& resolvedPath, uid_t platformUser, const Examine& examine);
};

}  // namespace tavrin
