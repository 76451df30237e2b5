#pragma once

#include <mutex>

#include <tavrin/Actor.h>

namespace tavrin::samples {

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

  // One change of type at a time: "one" and "two" may arrive on two threads,
  // and the leave and join of one change must not interleave with another's.
  // Guards behavior's "type" attribute. It is held across the synchronous
  // leave and join, which may cross platforms, and that is safe: a role
  // answers them under its update mutex alone, and nothing a role does while
  // holding it (a propagation to its representatives) sends anything to a
  // sender, so the wait lasts at most one propagation and never comes back
  // to this actor.
  std::mutex pBecomeMutex;
};

}  // namespace tavrin::samples
