#include "OrbOptions.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PeerIdentity.h"
#include "TlsOptions.h"
#include "Utility.h"

namespace tavrin {

namespace {

// Set by listenOnUnixSocket: the directory of the socket and the socket
// file this process listens on.
std::string unixSocketDirectory;
std::string unixSocketPath;

const char* const kSocketPrefix = "peer-";
const char* const kSocketSuffix = ".sock";

std::string userName() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : std::to_string(getuid());
}

// The user's runtime directory, where the system provides one; "" where not.
std::string runtimeDirectory() {
  const char* directory = std::getenv("XDG_RUNTIME_DIR");
  return directory != nullptr && directory[0] == '/' ? directory : "";
}

std::string socketDirectory() {
  const std::string runtime = runtimeDirectory();
  if (!runtime.empty()) return runtime + OrbOptions::kUnixSocketRuntimeSubdirectory;
  std::string directory = OrbOptions::kUnixSocketDirectory;
  const std::size_t user = directory.find("%u");
  if (user != std::string::npos) directory.replace(user, 2, userName());
  return directory;
}

std::string ownerText(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  const std::string number = "uid " + std::to_string(uid);
  return entry != nullptr ? std::string("user ") + entry->pw_name + " (" + number + ")" : number;
}

// What is wrong with a directory as the home of a socket that only this
// user may reach or replace, and what the user can do about it.
struct DirectoryFault {
  std::string what;
  std::string remedy;
};

const char* const kRemoveIt = "remove it (it is made anew)";

// Empty when directory is a directory, not a link, of this user's own and of
// mode 0700. A missing one is made so.
DirectoryFault directoryFault(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) == 0) {
    // New and this user's: the umask may have taken bits it needs.
    chmod(directory.c_str(), 0700);
  } else if (errno != EEXIST) {
    return {std::string("cannot be made (") + std::strerror(errno) + ")", "make it"};
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0)
    return {std::string("cannot be examined (") + std::strerror(errno) + ")", kRemoveIt};
  if (S_ISLNK(status.st_mode)) return {"is a symbolic link", kRemoveIt};
  if (!S_ISDIR(status.st_mode)) return {"is not a directory", kRemoveIt};
  if (status.st_uid != geteuid())
    return {"belongs to " + ownerText(status.st_uid), "have its owner or root remove it"};
  if ((status.st_mode & 0777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 0777));
    return {std::string("has mode ") + mode, "chmod 700 it"};
  }
  return {};
}

// The process id in a socket file name "peer-<pid>.sock"; 0 for other names.
pid_t ownerOf(const std::string& fileName) {
  const std::size_t prefix = std::strlen(kSocketPrefix);
  const std::size_t suffix = std::strlen(kSocketSuffix);
  if (fileName.size() <= prefix + suffix || fileName.compare(0, prefix, kSocketPrefix) != 0 ||
      fileName.compare(fileName.size() - suffix, suffix, kSocketSuffix) != 0)
    return 0;
  const std::string digits = fileName.substr(prefix, fileName.size() - prefix - suffix);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(digits.c_str()));
}

// Socket files of processes that ended without removing theirs (killed, or
// gone before the end of their run); a file of this process's id is another
// process's that had the same id.
void removeStaleSockets(const std::string& directory) {
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const pid_t owner = ownerOf(entry->d_name);
    if (owner <= 0) continue;
    if (owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH))
      unlink((directory + "/" + entry->d_name).c_str());
  }
  closedir(folder);
}

}  // namespace

std::string OrbOptions::listenOnUnixSocket() {
  const std::string directory = socketDirectory();
  const DirectoryFault fault = directoryFault(directory);
  if (!fault.what.empty()) {
    std::string remedies = fault.remedy + ", ";
    if (runtimeDirectory().empty())
      remedies +=
          "start the platform with XDG_RUNTIME_DIR naming the user's runtime directory (the socket "
          "then goes in $XDG_RUNTIME_DIR" +
          std::string(kUnixSocketRuntimeSubdirectory) + "), ";
    return "UNIX_SOCKETS YES: the socket directory " + directory + " " + fault.what +
           "; only a directory of this user's own, not a link, of mode 0700, keeps other users from the "
           "socket: " +
           remedies + "or set UNIX_SOCKETS NO.";
  }
  unixSocketDirectory = directory;
  removeStaleSockets(unixSocketDirectory);
  unixSocketPath = unixSocketDirectory + "/" + kSocketPrefix + std::to_string(getpid()) + kSocketSuffix;
  return "";
}

void OrbOptions::removeUnixSocket() {
  if (!unixSocketPath.empty()) unlink(unixSocketPath.c_str());
}

CORBA::ORB_ptr OrbOptions::initialise(const char* programName, const std::string& namingService,
                                      int callTimeoutMs, int maxMessageBytes) {
  // The tuning table's rows that no ORB<name> environment variable
  // overrides, then the message size limit; the ORB reads them while it
  // starts.
  const std::string maxMessage = std::to_string(maxMessageBytes);
  std::vector<Option> options;
  for (const auto& option : kTuning)
    if (option[0] != nullptr && std::getenv(("ORB" + std::string(option[0])).c_str()) == nullptr)
      options.push_back({option[0], option[1]});
  options.push_back({"giopMaxMsgSize", maxMessage.c_str()});
  CORBA::ORB_ptr orb = start(programName, namingService, std::move(options));
  // A hung peer costs one failed call, not a frozen caller.
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(callTimeoutMs));
  return orb;
}

CORBA::ORB_ptr OrbOptions::initialiseWithDefaults(const char* programName, const std::string& namingService) {
  return start(programName, namingService, {});
}

CORBA::ORB_ptr OrbOptions::start(const char* programName, const std::string& namingService,
                                 std::vector<Option> options) {
  char** argv = new char* [4] {
    Utility::stringToChar(programName), Utility::stringToChar("-ORBInitRef"),
        Utility::stringToChar(namingService), nullptr
  };
  int argc = 3;
  // With a socket: the socket beside the TCP endpoint. The ORB adds an
  // ORBendPoint of the environment to the endpoints named here; without one,
  // the ORB's default TCP endpoint is named, as naming any endpoint drops it.
  const std::string unixEndpoint = "giop:unix:" + unixSocketPath;
  if (!unixSocketPath.empty()) {
    if (std::getenv("ORBendPoint") == nullptr) options.push_back({"endPoint", "giop:tcp::"});
    options.push_back({"endPoint", unixEndpoint.c_str()});
    options.push_back({"unixTransportDirectory", unixSocketDirectory.c_str()});
    options.push_back({"unixTransportPermission", kUnixSocketMode});
  }
  TlsOptions::addOrbOptions(options);
  options.push_back({"nativeCharCodeSet", kNativeCharCodeSet});
  options.push_back({nullptr, nullptr});
  CORBA::ORB_ptr orb =
      CORBA::ORB_init(argc, argv, "omniORB4", reinterpret_cast<const char*(*)[2]>(options.data()));
  TlsOptions::guardOutgoingConnections();
  PeerIdentity::guardOutgoingCalls();
  return orb;
}

}  // namespace tavrin
