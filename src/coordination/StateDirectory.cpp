/*
 * Chooses where owners keep their state and holds what the files there contained until each owner
 * collects it. use examines the directory and reads its state files into a local map, and only
 * when nothing is wrong puts path and map into the one shared InUse. After that, fileOf tells an
 * owner where to write and takeKept hands it its starting values, so use has to come before the
 * owners are made. check runs the same examination but throws the result away.
 */
#include "StateDirectory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Output.h"

namespace tavrin {

namespace {

using Kept = std::map<std::string, StateFile::Values>;

// The directory in use and what its files held at the start.
struct InUse {
  std::mutex pMutex;
  // Guarded by pMutex.
  std::string directory;
  Kept kept;
};

// Made on first use and never deleted, so it can still be used while other static objects are
// destroyed at exit.
InUse& inUse() {
  static InUse* const state = new InUse;
  return *state;
}

std::string described(const std::string& path) { return "the state directory " + Output::excerpt(path); }

bool endsWith(const std::string& text, const std::string& end) {
  // The size test comes first, as the subtraction would wrap around for a text shorter than end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// mkdir -p, each folder made 0700: the owners' state is the platform's alone.
bool makeFolders(const std::string& path) {
  // The search starts at 1 to step over a leading slash: "/a/b" makes "/a", then finds no further
  // slash and makes "/a/b" whole.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // EEXIST also comes back when a plain file has the name; examine's S_ISDIR test catches that
    // for the last folder.
    if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// What stands in the way of keeping state in path; the files' values into
// kept.
std::string examine(const std::string& path, bool makes, Kept& kept) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // Only a missing path may be made; other errors, such as a parent that may not be searched,
    // end the examination.
    if (errno != ENOENT) return described(path) + " cannot be used: " + std::strerror(errno);
    // Made at the start, and empty until an owner keeps something.
    if (!makes) return "";
    if (!makeFolders(path)) return described(path) + " cannot be made: " + std::strerror(errno);
    if (::stat(path.c_str(), &status) != 0)
      return described(path) + " cannot be used: " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return described(path) + " is not a directory";
  // Writing a state makes a new file and renames it, which needs write and search rights on the
  // directory itself, not just on the files.
  if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0)
    return described(path) + " cannot be written: " + std::strerror(errno);

  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return described(path) + " cannot be read: " + std::strerror(errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    // Copied, because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (endsWith(name, StateFile::kSuffix)) names.push_back(name);
  }
  ::closedir(folder);
  // The same file named first whatever the directory's order.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const std::string file = path + "/" + name;
    StateFile::Reading reading = StateFile::read(file);
    // A file removed meanwhile holds nothing.
    if (!reading.found) continue;
    // An owner has exactly one file name, so a copied or renamed file is refused here. Without
    // this, two files could name one owner and the later would replace the earlier in kept.
    if (reading.problem.empty() && StateFile::fileNameOf(reading.owner) != name)
      reading.problem = "it holds the state of " + Output::excerpt(reading.owner) + ", which is kept in " +
                        StateFile::fileNameOf(reading.owner);
    if (!reading.problem.empty()) {
      // Empty when the name does not lead back to an owner, as with one cut short to a hash; the
      // message then says "its owner".
      const std::string owner = StateFile::ownerOfFileName(name);
      return "the state file " + Output::excerpt(file) + " cannot be read: " + reading.problem +
             ". It is left as it is: put back " + (owner.empty() ? "its owner" : owner) +
             "'s file from a backup, or move this one out of " + Output::excerpt(path) + " for " +
             (owner.empty() ? "its owner" : owner) + " to start from its default state.";
    }
    kept[reading.owner] = std::move(reading.values);
  }
  return "";
}

}  // namespace

std::string StateDirectory::use(const std::string& path) {
  Kept kept;
  if (!path.empty()) {
    const std::string problem = examine(path, true, kept);
    // Returns before the shared state is touched, so a failed call leaves the earlier directory
    // and values in use.
    if (!problem.empty()) return problem;
  }
  InUse& state = inUse();
  const std::lock_guard<std::mutex> guard(state.pMutex);
  // Both change under one lock, so no caller sees the new directory with the old values. An empty
  // path clears them both.
  state.directory = path;
  state.kept = std::move(kept);
  return "";
}

std::string StateDirectory::check(const std::string& path) {
  Kept kept;
  return path.empty() ? "" : examine(path, false, kept);
}

std::optional<StateFile> StateDirectory::fileOf(const std::string& owner) {
  InUse& state = inUse();
  const std::lock_guard<std::mutex> guard(state.pMutex);
  if (state.directory.empty()) return std::nullopt;
  // Returned by value, so the owner reads and writes its file without holding pMutex.
  return StateFile(state.directory, owner);
}

StateFile::Values StateDirectory::takeKept(const std::string& owner) {
  InUse& state = inUse();
  const std::lock_guard<std::mutex> guard(state.pMutex);
  const auto found = state.kept.find(owner);
  if (found == state.kept.end()) return {};
  StateFile::Values values = std::move(found->second);
  // Erased once handed over: a second call for the same owner gets no values, just like an owner
  // that had kept nothing.
  state.kept.erase(found);
  return values;
}

}  // namespace tavrin
