// Registers a built-in type name, a name the echo plugin registers, names no
// UAN can carry, representatives under names the platform never looks up,
// and two types of its own: only those two are taken.
#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

class QuietActor : public Actor {};

// QuietRole's representative, whose name the platform derives: QuietRRFDM.
class QuietRepresentative : public RRFDM {
public:
  QuietRepresentative() : RRFDM("QuietRole") {}
};

void registerDuplicates(PluginRegistry& registry) {
  registry.addActor<QuietActor>("PingActor");
  registry.addActor<QuietActor>("Coordinator");
  registry.addActor<QuietActor>("EchoActor");
  for (const char* unfit : {"A:B", "bar|x", "two words", "\xff\xfe"}) registry.addActor<QuietActor>(unfit);
  registry.addActor<QuietActor>(std::string(5000, 'L'));
  registry.addRoleDefinition("Role:X", criteria{{"quiet"}, {}});
  registry.addActor<QuietActor>("QuietActor");
  registry.addRepresentative<QuietRepresentative>("QuietRoleRRFDM");
  registry.addPlainRepresentative("QuietRepresentative", "QuietRole");
  registry.addPlainRepresentative("Quiet", "Q");
  registry.addRepresentative<QuietRepresentative>("QuietRRFDM");
}

}  // namespace

TAVRIN_PLUGIN(registerDuplicates)
