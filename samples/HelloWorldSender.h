#pragma once

#include <mutex>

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

  // One change of type at a time: "one" and "two" may arrive on two threads.
  std::mutex pBecomeMutex;
};
