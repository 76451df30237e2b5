#pragma once

#include <atomic>

#include "Actor.h"

// Prints "Hello World!", twice while repeat is set.
class HelloWorldPrinter : public Actor {
public:
  HelloWorldPrinter();
  ~HelloWorldPrinter() override = default;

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

  // The last repetition set, by any message on any thread.
  std::atomic<bool> repeat{false};
};
