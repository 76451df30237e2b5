#include "PluginTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Output.h"

namespace tavrin {

namespace {

std::string octal(mode_t mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(mode & 07777));
  return digits;
}

// Why one element of the path cannot be trusted: "" when it can.
std::string distrust(const std::string& path, const PluginTrust::Facts& facts, bool isFile,
                     uid_t platformUser) {
  const std::string what =
      (isFile ? "its file " : "the folder ") + Output::excerpt(path) + (isFile ? "" : " on its path");
  // The sticky bit lets no one but an entry's owner rename or remove it, so
  // a shared folder such as /tmp cannot swap what lies below it.
  const bool othersMayWrite = (facts.mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky = !isFile && (facts.mode & S_ISVTX) != 0;
  if (othersMayWrite && !sticky)
    return what + " is writable by others than its owner and root" +
           (isFile ? "" : " and has no sticky bit") + " (mode " + octal(facts.mode) + ")";
  if (facts.owner != 0 && facts.owner != platformUser)
    return what + " is owned by uid " + std::to_string(facts.owner) +
           ", who is neither root nor the platform's user (uid " + std::to_string(platformUser) + ")";
  return "";
}

Expected<PluginTrust::Facts> examineWithStat(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int reason = errno;
    return Failure{Output::excerpt(path) + " cannot be examined: " + std::strerror(reason)};
  }
  return PluginTrust::Facts{status.st_mode, status.st_uid};
}

}  // namespace

Expected<std::string> PluginTrust::trustedPath(const std::string& file) {
  // Said as the system's loader says it, which used to be the first to
  // meet a missing file.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr), &std::free);
  if (resolved == nullptr) {
    const int reason = errno;
    return Failure{file + ": cannot open shared object file: " + std::strerror(reason)};
  }
  const std::string path(resolved.get());
  if (const Expected<void> trusted = check(path, ::geteuid(), examineWithStat); !trusted)
    return trusted.error();
  return path;
}

Expected<void> PluginTrust::check(const std::string& resolvedPath, uid_t platformUser,
                                  const Examine& examine) {
  if (resolvedPath.empty() || resolvedPath[0] != '/')
    return Failure{"its path " + Output::excerpt(resolvedPath) + " is not absolute"};
  std::string path = resolvedPath;
  for (bool isFile = true;; isFile = false) {
    const Expected<Facts> facts = examine(path);
    if (!facts) return facts.error();
    if (const std::string problem = distrust(path, *facts, isFile, platformUser); !problem.empty())
      return Failure{problem};
    if (path == "/") return {};
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace tavrin
