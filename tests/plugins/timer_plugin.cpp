// TimerActor, for the timers' and the settings' tests: "tick|<ms>" sets a
// one-shot timer, after which it writes a line; "repeat|<ms>|<n>" a
// repeating one, which it cancels after n beats; "greet" writes its
// greeting setting, "pace" its number setting. Its type declares the two
// settings. ChimingActor plays a role whose representative checks its
// timers' messages.
#include <chrono>
#include <mutex>
#include <string>

#include <tavrin/Events.h>
#include <tavrin/Output.h>
#include <tavrin/PlainRole.h>
#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

class TimerActor : public Actor {
public:
  TimerActor() { behavior.operations = {"tick", "repeat", "greet"}; }

  void handle(std::string /*sender*/, std::string message) override {
    const Events::Event fields = Events::read(message);
    if (fields.keyword() == "tick" && fields.size() == 2) {
      after(std::chrono::milliseconds(std::stoi(fields.field(1))), "ticked|" + fields.field(1));
    } else if (fields.keyword() == "ticked") {
      Output::line(uan() + " ticked after " + fields.field(1) + " ms");
    } else if (fields.keyword() == "repeat" && fields.size() == 3) {
      repeat(std::chrono::milliseconds(std::stoi(fields.field(1))), std::stoi(fields.field(2)));
    } else if (fields.keyword() == "beat") {
      beat();
    } else if (message == "greet") {
      Output::line(uan() + " says " + setting("greeting"));
    } else if (message == "pace") {
      const Expected<long> pace = numberSetting("pace");
      Output::line(uan() +
                   (pace ? " paces at " + std::to_string(*pace) : " has no pace: " + pace.error().reason));
    }
  }

private:
  // A repeating timer, cancelled by its n-th beat; it replaces the one
  // before. every() only sets the timer, so holding the lock across it is
  // safe: the first beat, on the timers' thread, waits for it and sees the id.
  void repeat(std::chrono::milliseconds period, int n) {
    const std::lock_guard<std::mutex> guard(beatMutex);
    cancelTimer(beating);
    beats = 0;
    wanted = n;
    beating = every(period, "beat");
  }

  void beat() {
    const std::lock_guard<std::mutex> guard(beatMutex);
    Output::line(uan() + " beat " + std::to_string(++beats));
    if (beats == wanted && cancelTimer(beating))
      Output::line(uan() + " stopped after " + std::to_string(beats) + " beats");
  }

  std::mutex beatMutex;
  int beats = 0;        // guarded by beatMutex
  int wanted = 0;       // guarded by beatMutex
  TimerId beating = 0;  // guarded by beatMutex
};

// An actor of the role TimerRole: "chime|<ms>|<word>" sets a timer whose
// message is <word>, which it writes when it arrives. The role's
// representative checks that message as any other the actor sends itself.
class ChimingActor : public Actor {
public:
  ChimingActor() { behavior.operations = {"chime"}; }

  void handle(std::string /*sender*/, std::string message) override {
    const Events::Event fields = Events::read(message);
    if (fields.keyword() == "chime" && fields.size() == 3)
      after(std::chrono::milliseconds(std::stoi(fields.field(1))), fields.field(2));
    else
      Output::line(uan() + " chimed " + message);
  }
};

// Writes each check it makes, and refuses the message "unlucky".
class TimerRRFDM : public RRFDM {
public:
  TimerRRFDM() : RRFDM("TimerRole") {}

  std::string check_constraints(std::string destinationActor, std::string operation,
                                std::string /*parameters*/, std::string senderActor,
                                std::string /*senderRole*/, std::string /*destinationRole*/) override {
    Output::line("TimerRRFDM checked " + operation + " from " + senderActor + " to " + destinationActor);
    return operation == "unlucky" ? Events::refuse("not at this hour") : "";
  }
};

// Called once by the platform at start-up, before its first actor is made.
void registerTimer(PluginRegistry& registry) {
  registry.addActor<TimerActor>("TimerActor");
  registry.addSetting("TimerActor", "greeting", "hello", "what it says when greeted");
  registry.addSetting("TimerActor", "pace", "20", "milliseconds between its beats");
  registry.addActor<ChimingActor>("ChimingActor");
  registry.addRole<PlainRole>("TimerRole", criteria{{"chime"}, {}});
  registry.addRepresentative<TimerRRFDM>("TimerRRFDM");
}

}  // namespace

TAVRIN_PLUGIN(registerTimer)
