#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Actor.h"
#include "ActorFactory.h"
#include "CommandLine.h"
#include "ConfigurationCheck.h"
#include "Console.h"
#include "Events.h"
#include "ExitStatus.h"
#include "HeldLocks.h"
#include "MetricsEndpoint.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "Platform.h"
#include "PlatformSettings.h"
#include "PropertyReader.h"
#include "ServiceManager.h"
#include "ShutdownSignals.h"
#include "StatusServant.h"
#include "Timers.h"
#include "UANManager.h"

namespace tavrin {

namespace {

// How the program ends the process when a signal ends the platform.
void (*endProcess)(int status) = nullptr;

// Every peer connection costs a descriptor, and a soft limit of 1,024 is
// soon taken by peers; the hard limit is what the operator allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// How long an orderly end waits at most for its actors to leave their roles.
constexpr int kLongestLeaveMs = 2000;

// Set once the start-up is done: an end before it has no roles to leave.
std::atomic<bool> startedUp{false};

// An orderly end: each actor of this platform leaves the role it plays on
// another platform, so no role keeps a member that is gone (a role of this
// platform ends with it). A role that does not answer is not asked again for
// its other members.
void leaveRoles() {
  std::vector<ActorName> names;
  UANManager::Instance()->getActorNames(names);
  std::set<std::string> unreachable;
  for (const ActorName& name : names) {
    Actor* actor = UANManager::Instance()->getLocalActor(name.uan);
    if (actor == nullptr) continue;
    const std::string role = actor->getRole();
    if (role.empty() || unreachable.count(role) != 0 ||
        UANManager::Instance()->getLocalActor(role) != nullptr)
      continue;
    if (!actor->tryCall(role, Events::leave(name.uan))) unreachable.insert(role);
  }
}

// The actors leave their roles and the status object is unbound; the
// actors' own bindings stay (a platform started again binds them anew). What
// waits on any thread is written, then lastLine. The ORB's threads are
// still serving: the program ends the process without running static
// destructors under them.
void endPlatform(const std::string& lastLine = "") {
  ServiceManager::stopping();
  // No actor made from outside joins a role or is bound from now on.
  StatusServant::endCreations();
  // No timer fires while the actors leave, nor after the output ends.
  Timers::instance().end();
  // Nothing is bound again either, whatever the end unbinds.
  ActorFactory::stopKeepingBindings();
  if (startedUp.load()) {
    // A role that hangs holds the end for one call timeout at most, 2 s at
    // the longest: the leaves go on a thread of their own, which the exit
    // ends where it stands.
    const int budgetMs = std::min(PlatformSettings::configuration().getCallTimeoutMs() > 0
                                      ? PlatformSettings::configuration().getCallTimeoutMs()
                                      : kLongestLeaveMs,
                                  kLongestLeaveMs);
    auto left = std::make_shared<std::promise<void>>();
    std::future<void> done = left->get_future();
    std::thread([left] {
      leaveRoles();
      left->set_value();
    }).detach();
    done.wait_for(std::chrono::milliseconds(budgetMs));
    StatusServant::withdraw();
  }
  // Representatives that this platform's propagations hold locked are let
  // go first: once the output ends, other threads that write stop there.
  HeldLocks::Instance()->releaseAll();
  OrbOptions::removeUnixSocket();
  Output::end(lastLine);
  std::fflush(stdout);
  std::fflush(stderr);
}

void endOnSignal(const char* signalName) {
  endPlatform(std::string(signalName) + " received: the platform ends.");
  endProcess(ExitStatus::kDone);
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

int runPlatform(int argc, char* argv[], const std::vector<Module>& modules, void (*end)(int status)) {
  endProcess = end;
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
  const int status = ConfigurationCheck::load(commandLine, configuration, modules);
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
  try {
    OrvelPlatform::Instance()->startup(configuration);
  } catch (const StartFailure& failure) {
    return failure.status;
  }
  StatusServant::serve();
  startedUp.store(true);
  ServiceManager::ready();

  if (commandLine.noConsole()) {
    Output::line("Serving without a console until SIGTERM or SIGINT.");
    // The signal thread ends the process.
    for (;;) pause();
  }
  Console console;
  console.run(stdin);
  endPlatform();
  return ExitStatus::kDone;
}

}  // namespace tavrin
