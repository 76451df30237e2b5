#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ActorFactory.h"
#include "CommandLine.h"
#include "ConfigurationCheck.h"
#include "DeploymentRecord.h"
#include "ExitStatus.h"
#include "MessageManager.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "OutputCapture.h"
#include "PlatformSettings.h"
#include "TestKit.h"
#ifdef TAVRIN_TESTKIT_TIMERS
#include "Timers.h"
#endif

namespace tavrin::testkit {

namespace {

// The deployment's own settings, before the test's. The Naming Service is
// named only for the check of the file: in-process nothing asks it. Owners
// look after their representatives so seldom that no test sees it happen,
// so what an actor received is what the test caused.
const char* const kOwnProperties =
    "MODE FDM\n"
    "PLATFORM_NAME test\n"
    "CREATE_COORDINATOR YES\n"
    "COORDINATOR_REPRESENTATIVE CRFDM\n"
    "NAMING_SERVICE NameService=corbaloc::127.0.0.1:1/NameService\n"
    "COORDINATION_RETRY_MS 86400000\n";

// The name the registrations' refusals give them ("The module test ...").
const char* const kModuleName = "test";

std::atomic<bool> deploymentMade{false};

// The properties file the start reads, written where temporary files go;
// removed once read. Empty when it cannot be written.
std::string writeProperties(const std::string& properties) {
  std::string path = (std::filesystem::temp_directory_path() / "tavrin-testkit-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  std::ofstream file(path);
  file << kOwnProperties << properties << "\n";
  return file ? path : "";
}

Expected<void> outcome(const SendResult& result) {
  if (result.ok()) return {};
  return Failure{MessageManager::describe(result)};
}

Expected<std::string> outcome(CallResult result) {
  if (result.answer) return *std::move(result.answer);
  return Failure{result.reason.empty() ? "the call got no answer" : result.reason};
}

}  // namespace

Deployment::Deployment(std::vector<Registration> registrations, const std::string& properties)
    : record(new Record) {
  if (deploymentMade.exchange(true)) {
    record->start = Failure{
        "a deployment was made in this process already: one deployment per process (give each test a "
        "process of its own, as gtest_discover_tests does)"};
    return;
  }
  OutputCapture::divert([record = record](int fd, const std::string& text) { record->wrote(fd, text); });
  // Before the first actor: no ORB, no Naming Service.
  PlatformSettings::runInProcess();
  MessageManager::watchDeliveries(record);
#ifdef TAVRIN_TESTKIT_TIMERS
  Timers::instance().useClock([record = record] { return record->now(); },
                              [](const std::string& actor, const std::string& message) {
                                MessageManager::Instance()->send(actor, actor, message);
                              });
#endif

  const std::string file = writeProperties(properties);
  if (file.empty()) {
    record->start = Failure{"the deployment's properties file cannot be written"};
    return;
  }
  std::string program = "tavrin";
  std::string fileArgument = file;
  char* argv[] = {program.data(), fileArgument.data(), nullptr};
  const CommandLine commandLine(2, argv);
  std::vector<Module> modules;
  for (Registration& registration : registrations) modules.push_back({kModuleName, std::move(registration)});

  // Each line to standard error of the load is a fault of the test's set-up:
  // a registration refused, a properties line that cannot be used.
  PropertyReader configuration;
  const std::size_t first = record->lineCount();
  const int status = ConfigurationCheck::load(commandLine, configuration, modules);
  std::filesystem::remove(file);
  Output::writeNow();
  if (status != ExitStatus::kDone || !record->errorsSince(first).empty()) {
    record->start = record->failureSince(first, "the deployment cannot start");
    return;
  }
  record->platform = configuration.getPlatformName();
  try {
    OrvelPlatform::Instance()->startup(configuration);
  } catch (const StartFailure& failure) {
    record->start = Failure{failure.what()};
  }
  Output::writeNow();
}

Deployment::~Deployment() {
  // The platform's threads write to the descriptors again, and report to no one.
  MessageManager::watchDeliveries(nullptr);
  OutputCapture::divert({});
}

Expected<void> Deployment::started() const { return record->start; }

std::string Deployment::platformName() const { return record->platform; }

Expected<std::string> Deployment::create(const std::string& typeName) {
  if (!record->start) return record->start.error();
  const std::size_t first = record->lineCount();
  const ActorName name = OrvelPlatform::Instance()->create(typeName);
  Output::writeNow();
  if (name.uan.empty()) return record->failureSince(first, typeName + " is not created");
  return name.uan;
}

Expected<void> Deployment::send(const std::string& receiver, const std::string& message) {
  return sendFrom(PlatformSettings::kOperatorName, receiver, message);
}

Expected<void> Deployment::sendFrom(const std::string& sender, const std::string& receiver,
                                    const std::string& message) {
  if (!record->start) return record->start.error();
  const SendResult result = MessageManager::Instance()->send(sender, receiver, message);
  Output::writeNow();
  return outcome(result);
}

Expected<std::string> Deployment::call(const std::string& receiver, const std::string& message) {
  return callFrom(PlatformSettings::kOperatorName, receiver, message);
}

Expected<std::string> Deployment::callFrom(const std::string& sender, const std::string& receiver,
                                           const std::string& message) {
  if (!record->start) return record->start.error();
  CallResult result = MessageManager::Instance()->callWithOutcome(sender, receiver, message);
  Output::writeNow();
  return outcome(std::move(result));
}

void Deployment::advance(std::chrono::milliseconds step) {
#ifdef TAVRIN_TESTKIT_TIMERS
  // A millisecond at a time while timers are pending, so each fires when
  // the clock reaches its own time and sees that time; at once otherwise.
  Timers& timers = Timers::instance();
  for (std::chrono::milliseconds left = step; left.count() > 0;) {
    const std::chrono::milliseconds by = timers.pending() > 0 ? std::chrono::milliseconds(1) : left;
    record->moveClock(by);
    left -= by;
    timers.fireDue();
  }
#else
  record->moveClock(step);
#endif
  Output::writeNow();
}

std::vector<Received> Deployment::received(const std::string& uan) const { return record->receivedBy(uan); }

std::vector<std::string> Deployment::messages(const std::string& uan) const {
  std::vector<std::string> texts;
  for (const Received& message : record->receivedBy(uan))
    if (!message.synchronous) texts.push_back(message.message);
  return texts;
}

std::vector<Refused> Deployment::refused(const std::string& uan) const { return record->refusedTo(uan); }

std::vector<std::string> Deployment::lines() const {
  Output::writeNow();
  return record->allLines();
}

bool Deployment::wrote(const std::string& text) const {
  for (const std::string& line : lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tavrin::testkit
