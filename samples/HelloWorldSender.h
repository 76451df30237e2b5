#pragma once

#include "Actor.h"

// Greets the printer on the platform "second"; its "type" attribute decides
// which sender role it plays.
class HelloWorldSender : public Actor {
public:
  static const char* const kPrinter;

  HelloWorldSender();
  ~HelloWorldSender() override = default;

  void become(std::string state) override;
  void handle(std::string sender, std::string message) override;

private:
  void sendHelloWorld();
};
