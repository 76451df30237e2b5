#include "RoleDefinitions.h"

std::vector<RoleDefinitions::Definition> RoleDefinitions::builtIn() {
  std::vector<Definition> definitions;
  definitions.reserve(1006);
  const auto add = [&definitions](const char* role, std::vector<std::string> operations,
                                  std::map<std::string, std::string> attributes = {}) {
    definitions.push_back({role, criteria{std::move(operations), std::move(attributes)}});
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
  // The built-in counting example (TallyActor).
  add("TallyRole", {"add", "total"});
  return definitions;
}
