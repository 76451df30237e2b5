// Registers EchoActor, which answers every synchronous message with the
// message itself, and the role it plays.
#include <tavrin/Plugin.h>
#include <tavrin/RoleBase.h>

using namespace tavrin;

namespace {

class EchoActor : public Actor {
public:
  // The same word stands in the criteria of EchoRole in registerEcho; change the two together.
  EchoActor() { behavior.operations = {"echo"}; }
  std::string handle_synch(std::string sender, std::string message) override {
    // The text "role" is the one exception to the echo: the base class answers it, while "hello"
    // comes back as "hello".
    return message == "role" ? Actor::handle_synch(sender, message) : message;
  }
};

class EchoRole : public RoleBase {
public:
  void updateState(std::string, std::string) override {}
  std::string check_constraints(std::string, std::string, std::string, std::string, std::string,
                                std::string) override {
    return "";
  }
};

void registerEcho(PluginRegistry& registry) {
  registry.addActor<EchoActor>("EchoActor");
  registry.addRole<EchoRole>("EchoRole", criteria{{"echo"}, {}});
  // The platform derives this name from the role's, EchoRole giving EchoRRFDM, so a renamed role
  // needs both strings changed.
  registry.addPlainRepresentative("EchoRRFDM", "EchoRole");
}

}  // namespace

TAVRIN_PLUGIN(registerEcho)
