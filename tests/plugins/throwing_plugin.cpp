// Actors whose code throws, for the tests of the delivery boundaries: a
// handler that throws std::out_of_range on "throw", an answer that throws on
// "throw", and a type whose constructor throws.
#include <stdexcept>
#include <string>

#include <tavrin/Output.h>
#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

class Thrower : public Actor {
public:
  Thrower() { behavior.operations = {"throw"}; }
  void handle(std::string /*sender*/, std::string message) override {
    if (message == "throw") throw std::out_of_range("no such order");
    Output::line("Thrower handled " + message);
  }
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "throw") throw std::out_of_range("no such answer");
    return Actor::handle_synch(sender, message);
  }
};

class Unmakeable : public Actor {
public:
  Unmakeable() { throw std::runtime_error("cannot be made"); }
};

void registerThrowing(PluginRegistry& registry) {
  registry.addActor<Thrower>("Thrower");
  registry.addActor<Unmakeable>("Unmakeable");
}

}  // namespace

TAVRIN_PLUGIN(registerThrowing)
