// Defines roles that the echo plugin and the samples defined already, roles
// whose type names are taken, and one role of its own, defined twice and
// its type registered twice: only its own is taken. Its two actors behave
// as its definitions of EchoRole and RivalRole require.
#include <tavrin/Plugin.h>
#include <tavrin/RoleBase.h>

using namespace tavrin;

namespace {

class RivalRole : public RoleBase {
public:
  void updateState(std::string, std::string) override {}
  std::string check_constraints(std::string, std::string, std::string, std::string, std::string,
                                std::string) override {
    return "";
  }
};

class RivalEchoActor : public Actor {
public:
  RivalEchoActor() { behavior.operations = {"rivalEcho"}; }
};

class RivalActor : public Actor {
public:
  RivalActor() { behavior.operations = {"rival"}; }
};

void registerRivals(PluginRegistry& registry) {
  registry.addActor<RivalEchoActor>("RivalEchoActor");
  registry.addActor<RivalActor>("RivalActor");
  // Defined, with their types, by the echo plugin and by the samples.
  registry.addRole<RivalRole>("EchoRole", criteria{{"rivalEcho"}, {}});
  registry.addRole<RivalRole>("TallyRole", criteria{{"rivalTally"}, {}});
  // A definition of the samples that has no type of that name.
  registry.addRole<RivalRole>("dummyRole", criteria{{"rivalDummy"}, {}});
  // Type names the samples took for actors that play no role: the type is
  // refused after its definition, or before it.
  registry.addRoleDefinition("PongActor", criteria{{"rivalPong"}, {}});
  registry.addRoleType<RivalRole>("PongActor");
  registry.addRole<RivalRole>("PingActor", criteria{{"rivalPing"}, {}});
  // Its own, defined twice: a source may repeat its own definitions.
  registry.addRole<RivalRole>("RivalRole", criteria{{"rival"}, {}});
  registry.addRoleDefinition("RivalRole", criteria{{"rival", "again"}, {}});
  // Its own role type again: refused, and its role stands.
  registry.addRoleType<RivalRole>("RivalRole");
}

}  // namespace

TAVRIN_PLUGIN(registerRivals)
