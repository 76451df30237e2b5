// Registers a built-in type name, a name the echo plugin registers, names no
// UAN can carry, and one of its own: only the last is taken.
#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

class QuietActor : public Actor {};

void registerDuplicates(PluginRegistry& registry) {
  registry.addActor<QuietActor>("PingActor");
  registry.addActor<QuietActor>("Coordinator");
  registry.addActor<QuietActor>("EchoActor");
  for (const char* unfit : {"A:B", "bar|x", "two words", "\xff\xfe"}) registry.addActor<QuietActor>(unfit);
  registry.addActor<QuietActor>(std::string(5000, 'L'));
  registry.addRoleDefinition("Role:X", criteria{{"quiet"}, {}});
  registry.addActor<QuietActor>("QuietActor");
}

}  // namespace

TAVRIN_PLUGIN(registerDuplicates)
