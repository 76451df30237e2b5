// The tavrin program: one platform per process, with the sample actors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <tavrin/Platform.h>

#include "Samples.h"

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
__attribute__((section(".preinit_array"),
               used)) void (*const kOpenStandardStreamsFirst)(int, char**,
                                                              char**) = &openClosedStandardStreams;

// The ORB's threads may still serve: the process ends without running static
// destructors under them, once what stdio holds for the two outputs is
// written. Not fflush(nullptr): that locks every stream, standard input
// too, which the console's thread may hold while it waits for a line.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

int main(int argc, char* argv[]) {
  endProcess(tavrin::runPlatform(argc, argv, {{"samples", &tavrin::samples::registerSamples}}, &endProcess));
}
