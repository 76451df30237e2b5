// Registers a built-in type name, a name the echo plugin registers, and one
// of its own: only the last is taken.
#include "Plugin.h"

namespace {

class QuietActor : public Actor {};

void registerDuplicates(PluginRegistry& registry) {
  registry.addActor<QuietActor>("PingActor");
  registry.addActor<QuietActor>("EchoActor");
  registry.addActor<QuietActor>("QuietActor");
}

}  // namespace

TAVRIN_PLUGIN(registerDuplicates)
