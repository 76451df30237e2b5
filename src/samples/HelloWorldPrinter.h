#pragma once

#include <atomic>
#include <mutex>

#include <tavrin/Actor.h>

namespace tavrin::samples {

// Prints "Hello World!", twice while repeat is set. "offDuty" makes it
// leave the printer role and "onDuty" join it again: its senders on other
// platforms hear of each change before their next check.
class HelloWorldPrinter : public Actor {
public:
  HelloWorldPrinter();
  ~HelloWorldPrinter() override = default;

  // "offDuty", or anything else for the printer's own operations.
  void become(std::string state) override;
  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;

  bool getRepeat() const { return repeat; }

private:
  // True when message was one of the printer's own commands.
  bool perform(const std::string& message);
  // Sets the flag, and the decision of the delivery to this printer open on
  // this thread: a check that tells the printer how often to print tells it
  // for the message it checks.
  void setRepeat(bool value);
  // The open delivery's decision, or the flag when it has none (console
  // commands, checks made in another process).
  bool repeatsNow() const;
  void printHelloWorld();

  // One change of duty at a time; guards behavior. Held across the leave and
  // join, as HelloWorldSender's is, and safe for the same reason.
  std::mutex pBecomeMutex;
  // The last repetition set, by any message on any thread.
  std::atomic<bool> repeat{false};
};

}  // namespace tavrin::samples
