// The tavrin program: one platform per process.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ActorFactory.h"
#include "CommandLine.h"
#include "ConfigurationCheck.h"
#include "Console.h"
#include "ExitStatus.h"
#include "HeldLocks.h"
#include "MetricsEndpoint.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PropertyReader.h"
#include "ServiceManager.h"
#include "ShutdownSignals.h"
#include "StatusServant.h"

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

// Nothing is shut down or unbound: the ORB's threads are still serving, so
// the process ends without running static destructors under them. What
// waits on any thread is written, then lastLine.
[[noreturn]] void endPlatform(const std::string& lastLine = "") {
  ServiceManager::stopping();
  // Nothing is bound again either, whatever the end unbinds.
  ActorFactory::stopKeepingBindings();
  // Representatives that this platform's propagations hold locked are let
  // go first: once the output ends, other threads that write stop there.
  HeldLocks::Instance()->releaseAll();
  OrbOptions::removeUnixSocket();
  Output::end(lastLine);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(ExitStatus::kDone);
}

void endOnSignal(const char* signalName) {
  endPlatform(std::string(signalName) + " received: the platform ends.");
}

// A message's text, its check event and the fields read from it are each
// allocated and freed once per message; at the default trim threshold
// (128 KiB) freeing them shrinks the heap, and the next message faults every
// page back in, which for 64 KiB texts costs more than the message's copies.
// The heap keeps up to kKeptFreeBytes at its top instead. Allocations from
// kOwnMappingBytes on (texts near the largest message) get a mapping of their
// own, returned as soon as they are freed, so a burst of large messages
// leaves nothing behind.
void keepFreedMemoryForTheNextMessage() {
  constexpr int kKeptFreeBytes = 8 << 20;
  constexpr int kOwnMappingBytes = 1 << 20;
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine commandLine(argc, argv);
  if (commandLine.wrong()) return ExitStatus::kUsage;
  if (commandLine.help()) {
    Output::write(CommandLine::usage());
    return ExitStatus::kDone;
  }
  if (commandLine.version()) {
    Output::line(CommandLine::versionLine());
    return ExitStatus::kDone;
  }

  PropertyReader configuration;
  const int status = ConfigurationCheck::load(commandLine, configuration);
  if (commandLine.checkConfig()) {
    if (status == ExitStatus::kNoInput) return status;
    const int reported = ConfigurationCheck::report(commandLine, configuration);
    return status != ExitStatus::kDone ? status : reported;
  }
  if (status != ExitStatus::kDone) return status;

  ShutdownSignals::block();
  ShutdownSignals::watch(&endOnSignal);
  raiseDescriptorLimit();
  keepFreedMemoryForTheNextMessage();
  if (!configuration.getMetricsAddress().empty()) {
    const std::string metricsFault = MetricsEndpoint::start(configuration.getMetricsAddress());
    if (!metricsFault.empty()) {
      Output::error(ExitStatus::kCannotStart + metricsFault);
      return ExitStatus::kConfig;
    }
  }
  OrvelPlatform::Instance()->startup(configuration);
  StatusServant::serve();
  ServiceManager::ready();

  if (commandLine.noConsole()) {
    Output::line("Serving without a console until SIGTERM or SIGINT.");
    // The signal thread ends the process.
    for (;;) pause();
  }
  Console console;
  console.run(stdin);
  endPlatform();
}
