// Actors for the order tests: a sender that sends a numbered burst from
// inside its handler, a relay that passes what it is sent on, a counter
// that writes one line per numbered message, so that a test reads the order
// in which the messages were handled from the counter's output, and a tally
// that handles one message at a time.
#include <atomic>
#include <mutex>
#include <string>

#include <tavrin/Events.h>
#include <tavrin/Output.h>
#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

// "burst|<receiver>|<tag>|<count>": sends "seq|<tag>|1" to "seq|<tag>|<count>"
// to the receiver, one after the other.
class SequenceSender : public Actor {
public:
  SequenceSender() { behavior.operations = {"burst"}; }
  void handle(std::string /*sender*/, std::string message) override {
    const Events::Event fields = Events::read(message);
    if (fields.size() != 4 || fields.keyword() != "burst") return;
    const int count = std::stoi(fields.field(3));
    for (int i = 1; i <= count; ++i)
      send(fields.field(1), "seq|" + fields.field(2) + "|" + std::to_string(i));
  }
};

// "to|<receiver>" names where the following messages go; every other
// message goes there as it came.
class SequenceRelay : public Actor {
public:
  SequenceRelay() { behavior.operations = {"relay"}; }
  void handle(std::string /*sender*/, std::string message) override {
    if (message.rfind("to|", 0) == 0) {
      const std::lock_guard<std::mutex> guard(targetMutex);
      target = message.substr(3);
      return;
    }
    std::string receiver;
    {
      const std::lock_guard<std::mutex> guard(targetMutex);
      receiver = target;
    }
    if (!receiver.empty()) send(receiver, message);
  }

private:
  std::mutex targetMutex;
  std::string target;  // guarded by targetMutex
};

// "seq|<tag>|<n>" writes "seq <tag> <n>".
class SequenceCounter : public Actor {
public:
  SequenceCounter() { behavior.operations = {"count"}; }
  void handle(std::string /*sender*/, std::string message) override {
    const Events::Event fields = Events::read(message);
    if (fields.size() == 3 && fields.keyword() == "seq")
      Output::line("seq " + fields.field(1) + " " + fields.field(2));
  }
};

// Handles one message at a time, whoever sends it, so its count is a plain
// int; every 5000th message it writes "tally <count>", and "tally overlap"
// should a handler ever run beside another.
class SequenceTally : public Actor {
public:
  SequenceTally() { behavior.operations = {"tally"}; }
  void handle(std::string /*sender*/, std::string /*message*/) override {
    if (inside.exchange(true)) Output::line("tally overlap");
    if (++count % 5000 == 0) Output::line("tally " + std::to_string(count));
    inside = false;
  }

private:
  int count = 0;
  std::atomic<bool> inside{false};
};

void registerSequence(PluginRegistry& registry) {
  registry.addActor<SequenceSender>("SequenceSender");
  registry.addActor<SequenceRelay>("SequenceRelay");
  registry.addActor<SequenceCounter>("SequenceCounter");
  registry.addOneAtATimeActor<SequenceTally>("SequenceTally");
}

}  // namespace

TAVRIN_PLUGIN(registerSequence)
