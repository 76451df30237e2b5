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
  void printHelloWorld();

  std::atomic<bool> repeat{false};
};
