#pragma once

#include <optional>
#include <string>

#include "StateFile.h"

namespace tavrin {

// The directory in which this platform's owners (the coordinator, the
// roles) keep their state (STATE_DIRECTORY), and what they had kept there
// when the platform started. Without one, state is kept in memory only.
//
// Every state file in it is read when the platform starts: one that cannot
// be read stops the start, before any owner is made, so an owner never
// starts from its default state over a file that holds its state, and no
// such file is written over.
class StateDirectory {
public:
  // From now on the owners keep their state in path (made, mode 0700, when
  // it is missing), starting from what its files hold: "" when they can,
  // otherwise the reason, which names the directory or the file and what to
  // do. "" as path keeps state in memory only.
  static std::string use(const std::string& path);
  // What use(path) would say, making and changing nothing: a directory that
  // is missing is made at the start.
  static std::string check(const std::string& path);

  // The file in which owner keeps its state; none without a directory.
  static std::optional<StateFile> fileOf(const std::string& owner);
  // The values owner had kept when the platform started, handed over once
  // (an owner is made once); none when it had kept nothing.
  static StateFile::Values takeKept(const std::string& owner);
};

}  // namespace tavrin
