#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Expected.h"
#include "Plugin.h"

namespace tavrin::testkit {

// A message as an actor received it: through handle (one-way) or
// handle_synch (synchronous).
struct Received {
  std::string sender;
  std::string message;
  bool synchronous = false;

  bool operator==(const Received& other) const {
    return sender == other.sender && message == other.message && synchronous == other.synchronous;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Received& received) {
  return out << (received.synchronous ? "call " : "send ") << received.sender << " -> " << received.message;
}

// A one-way message that a check refused before it reached its receiver,
// with the check's reason.
struct Refused {
  std::string sender;
  std::string message;
  std::string reason;

  bool operator==(const Refused& other) const {
    return sender == other.sender && message == other.message && reason == other.reason;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Refused& refused) {
  return out << refused.sender << " -> " << refused.message << " refused: " << refused.reason;
}

// A deployment inside the test's process, for the unit tests of a plugin's
// types: one platform of mode FDM (named by platformName(), "test" unless
// the properties say otherwise) with the coordinator and its coordinator
// representative CRFDM, and no ORB, no Naming Service and no other process.
// Every actor is local; a name that none bears is not bound. Messages run
// as on a platform, checks and propagations included, on the thread that
// sends them, so what a send or a call caused is done when it returns.
//
//   tavrin::testkit::Deployment deployment({registerMeter});
//   ASSERT_TRUE(deployment.started());
//   const std::string meter = *deployment.create("MeterActor");
//   deployment.send(meter, "measure");
//
// Types come from the registration functions given, called with the
// registry a plugin's entry point gets. Make actors in the order a start-up
// makes them: roles, then their representatives, then the actors that play
// them. The platform's lines are kept (lines()) instead of written, and its
// timers run on a clock of the deployment's that only advance() moves.
//
// One deployment per process: actors are never freed and type names are
// registered once, so a second one does not start (started() says so).
// Give each test a process of its own (gtest_discover_tests runs each test
// apart).
class Deployment {
public:
  using Registration = std::function<void(PluginRegistry&)>;

  // properties: lines of a properties file, read after the deployment's own
  // ("MODE FDM", "CREATE_COORDINATOR YES", "COORDINATOR_REPRESENTATIVE
  // CRFDM"), for the settings a test needs; ROLES, ROLE_REPRESENTATIVES and
  // ACTORS there are made at the start.
  explicit Deployment(std::vector<Registration> registrations, const std::string& properties = "");
  ~Deployment();
  Deployment(const Deployment&) = delete;
  Deployment& operator=(const Deployment&) = delete;

  // Done, or why the deployment did not start (a registration refused, a
  // properties line it cannot use, a deployment before it).
  Expected<void> started() const;
  std::string platformName() const;

  // An actor of the registered type typeName, as the console's create makes
  // it: its UAN, or the lines that say why it was not made.
  Expected<std::string> create(const std::string& typeName);
  // A one-way message from the operator, as the console's send: done once
  // the receiver handled it; the failure (a refusal among them) in words.
  Expected<void> send(const std::string& receiver, const std::string& message);
  // A one-way message from the actor sender, checked as that actor's own.
  Expected<void> sendFrom(const std::string& sender, const std::string& receiver, const std::string& message);
  // A synchronous call from the operator: the answer, or why there is none.
  Expected<std::string> call(const std::string& receiver, const std::string& message);
  Expected<std::string> callFrom(const std::string& sender, const std::string& receiver,
                                 const std::string& message);

  // Moves the timers' clock on by step and delivers, in order, every timer
  // that falls due on the way, each when the clock reaches its time.
  void advance(std::chrono::milliseconds step);

  // What the actor uan received so far, in the order it arrived; the
  // platform's role queries are left out.
  std::vector<Received> received(const std::string& uan) const;
  // The texts of its one-way messages only, in order.
  std::vector<std::string> messages(const std::string& uan) const;
  // What checks refused on the way to it.
  std::vector<Refused> refused(const std::string& uan) const;
  // Every line the platform wrote, to standard output and standard error,
  // in the order written.
  std::vector<std::string> lines() const;
  // Whether a line holds text.
  bool wrote(const std::string& text) const;

private:
  struct Record;
  // Lives as long as the process, as the platform's actors do: their
  // threads may still report to it.
  Record* record;
};

}  // namespace tavrin::testkit
