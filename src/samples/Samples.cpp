#include "Samples.h"

#include "ConcurrentPing.h"
#include "ConcurrentPong.h"
#include "HelloWorldPrinter.h"
#include "HelloWorldPrinterRRFDM.h"
#include "HelloWorldPrinterRole.h"
#include "HelloWorldSender.h"
#include "HelloWorldSenderType1RRFDM.h"
#include "HelloWorldSenderType1Role.h"
#include "HelloWorldSenderType2RRFDM.h"
#include "HelloWorldSenderType2Role.h"
#include "PingActor.h"
#include "PongActor.h"
#include "TallyActor.h"
#include "TallyRole.h"

namespace tavrin::samples {

namespace {

void registerTypes(PluginRegistry& registry) {
  registry.addActor<PingActor>("PingActor");
  registry.addActor<PongActor>("PongActor");
  registry.addActor<ConcurrentPing>("ConcurrentPing");
  registry.addActor<ConcurrentPong>("ConcurrentPong");
  registry.addActor<HelloWorldPrinter>("HelloWorldPrinter");
  registry.addActor<HelloWorldSender>("HelloWorldSender");
  registry.addRoleType<HelloWorldSenderType1Role>("HelloWorldSenderType1Role");
  registry.addRoleType<HelloWorldSenderType2Role>("HelloWorldSenderType2Role");
  registry.addRoleType<HelloWorldPrinterRole>("HelloWorldPrinterRole");
  registry.addRepresentative<HelloWorldSenderType1RRFDM>("HelloWorldSenderType1RRFDM");
  registry.addRepresentative<HelloWorldSenderType2RRFDM>("HelloWorldSenderType2RRFDM");
  registry.addRepresentative<HelloWorldPrinterRRFDM>("HelloWorldPrinterRRFDM");
  registry.addPlainRepresentative("PingRoleRRFDM", "PingRole");
  registry.addPlainRepresentative("PongRoleRRFDM", "PongRole");
  // The ping and pong roles, and the representatives under the names the
  // facade derives for them in mode FDM.
  registry.addRoleType<PlainRole>("PingRole");
  registry.addRoleType<PlainRole>("PongRole");
  registry.addPlainRepresentative("PingRRFDM", "PingRole");
  registry.addPlainRepresentative("PongRRFDM", "PongRole");
  // A small example: an actor that counts, its role, and the role's
  // representative under the name the facade derives in mode FDM.
  registry.addActor<TallyActor>("TallyActor");
  registry.addRoleType<TallyRole>("TallyRole");
  registry.addPlainRepresentative("TallyRRFDM", "TallyRole");
}

void registerRoleDefinitions(PluginRegistry& registry) {
  const auto add = [&registry](const char* role, std::vector<std::string> operations,
                               std::map<std::string, std::string> attributes = {}) {
    registry.addRoleDefinition(role, criteria{std::move(operations), std::move(attributes)});
  };
  // A thousand definitions that no sample plays come first, so every lookup
  // that matches none of them pays for examining them all.
  for (int i = 0; i < 500; ++i)
    add("dummyRole", {"doStuff", "doSomeOtherStuff"}, {{"test1", "stuff"}, {"test2", "more stuff"}});
  for (int i = 0; i < 250; ++i) {
    add("pingLike", {"start3", "make", "default"});
    add("pongLike", {"A"});
  }
  add("PingRole", {"start", "make", "default"});
  // Equal to an empty behavior: an actor that declares nothing plays it.
  add("PongRole", {});
  add("HelloWorldSenderType1Role", {"start", "startType2"}, {{"type", "1"}});
  add("HelloWorldSenderType2Role", {"start", "startType2"}, {{"type", "2"}});
  add("HelloWorldPrinterRole", {"printHelloWorld", "setRepeatTrue", "setRepeatFalse"});
  add("TallyRole", {"add", "total"});
}

}  // namespace

void registerSamples(PluginRegistry& registry) {
  registerTypes(registry);
  registerRoleDefinitions(registry);
}

}  // namespace tavrin::samples
