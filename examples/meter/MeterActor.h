#pragma once

#include <atomic>
#include <string>

#include <tavrin/Actor.h>

// Counts the "measure" messages it is sent and answers the count to a
// synchronous "reading"; "sendMeasure|<uan>" makes it send a "measure" to the
// meter <uan>. Its behavior, "measure" then "reading", is the definition of
// the role "MeterRole".
class MeterActor : public tavrin::Actor {
public:
  MeterActor();
  ~MeterActor() override = default;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;

private:
  // Atomic: measures arrive from the console and from ORB threads at once.
  std::atomic<int> readings{0};
};
