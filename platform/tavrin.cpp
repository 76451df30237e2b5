// The tavrin program: one platform per process.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Console.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Output.h"

namespace {

// A platform started with a standard stream closed would hand that
// descriptor to the first thing that opens one (the ORB opens pipes while its
// library is being initialised, before main): the console would read its own
// prompt back, or the output would go into the ORB's pipe. So each closed one
// of 0, 1 and 2 is opened on /dev/null first: a closed input reads as the end
// of input, a closed output discards what is written.
void openClosedStandardStreams(int, char**, char**) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as the ones below are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The program's pre-initialisers run before the initialisers of any shared
// library, so this runs before the ORB's library opens anything.
__attribute__((section(".preinit_array"), used)) void (*const kOpenStandardStreamsFirst)(
    int, char**, char**) = &openClosedStandardStreams;

// Every peer connection costs a descriptor, and a soft limit of 1,024 is
// soon taken by peers; the hard limit is what the operator allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char* argv[]) {
  raiseDescriptorLimit();
  const std::string propertyFileName = argc > 1 ? argv[1] : "properties.txt";
  OrvelPlatform::Instance()->startup(propertyFileName);

  Console console;
  console.run(stdin);

  // Nothing is shut down or unbound: the ORB's threads are still serving, so
  // the process ends here without running static destructors under them.
  OrbOptions::removeUnixSocket();
  Output::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
