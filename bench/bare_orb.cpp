// The bare-ORB reference for the tavrin benchmarks: the same texts travel
// between two processes over plain Messenger calls, with no platform in
// between (no UAN registry, no role queries, no checks, no output per
// message). It is meant to be the fastest honest omniORB program of that
// shape: omniORB's default settings, every answer sent from inside the
// upcall that received the message, no thread hand-off per message, and each
// run's end stamped in the upcall where its last message arrives.
//
//   bare_orb pong NAMING_REF PAIRS [OPTIONS]  serves PAIRS pong objects; each
//                               answers a oneway with a oneway of the same
//                               text to its ping, and a two-way call with the
//                               text as the result.
//   bare_orb ping NAMING_REF PAIRS [OPTIONS]  serves PAIRS ping objects and
//                               reads commands from standard input (below).
// OPTIONS:
//   --unix              listen on a Unix domain socket beside TCP, as the
//                       platform does with UNIX_SOCKETS YES
//   --platform-options  the platform's ORB tuning table and call timeout
//                       instead of omniORB's defaults
//
// Both bind their objects in the Naming Service under "bare"/"pong:K" and
// "bare"/"ping:K" (K from 1); each side resolves its peer once, on first use.
//
// Commands of the ping side, one per line; each answers with one JSON line
// (or, for "start", with the platform's completion text):
//   size BYTES            length of the text of the following commands (999)
//   oneway RUNS           RUNS runs of 10 messages on pair 1, one after another
//   twoway RUNS           RUNS runs of 5 two-way calls (10 texts) on pair 1
//   concurrent N [M]      pairs 1..N each run M oneway messages (10), started together
//   concurrent_twoway N [M]  N threads each make M/2 two-way calls (5), started together
//   start                 one oneway run on pair 1, then "Messages transferred: 10"
//   quit
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "MessengerC.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "PropertyReader.h"

using namespace tavrin;

namespace {

using bench::Clock;
using bench::Finish;
using bench::kMessagesPerRun;
using bench::line;

CosNaming::Name bindingName(const std::string& id) { return NamingPath::of({"bare", id}); }

class Side : public POA_Messenger {
public:
  Side(bool isPing, int number, CosNaming::NamingContext_ptr root, const std::string& text, Finish& finish)
      : ping(isPing), root(CosNaming::NamingContext::_duplicate(root)), text(text), finish(finish) {
    own = std::string(isPing ? "ping:" : "pong:") + std::to_string(number);
    peerName = std::string(isPing ? "pong:" : "ping:") + std::to_string(number);
  }

  const std::string& name() const { return own; }

  // Ping side: begins a run of messages.
  void startRun(int messages = kMessagesPerRun) {
    received = 0;
    runLength = messages;
    send(text.c_str());
  }

  // Ping side: one two-way call carrying the text both ways.
  void callOnce() {
    CORBA::String_var answer = peer()->synchronous_message(peerName.c_str(), own.c_str(), text.c_str());
    if (std::strlen(answer.in()) != text.size()) line("{\"error\":\"short answer\"}");
  }

  void asynchronous_message(const char* /*dest_actor*/, const char* /*sender*/,
                            const char* message) override {
    if (!ping) {
      send(message);
      return;
    }
    // Each text received ends a round trip of two messages.
    if (2 * ++received < runLength) {
      send(message);
      return;
    }
    finish.one();
  }

  // A peer from before ordered batches: one asynchronous_message per message.
  void ordered_messages(const char*, CORBA::ULong, CORBA::ULongLong, const OrderedMessages&) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  CORBA::ULong ordered_messages_version() override { throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO); }
  char* checked_message(const char*, const char*, const char*) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  char* synchronous_message(const char* /*dest_actor*/, const char* /*sender*/,
                            const char* message) override {
    return CORBA::string_dup(message);
  }

  char* leased_role_answer(const char* /*dest_actor*/, RoleAnswerHolder_ptr /*holder*/,
                           CORBA::ULongLong& generation, CORBA::ULong& lease_ms) override {
    generation = 0;
    lease_ms = 0;
    return CORBA::string_dup("");
  }

private:
  Messenger_ptr peer() {
    std::call_once(resolved, [this] {
      CORBA::Object_var object = root->resolve(bindingName(peerName));
      reference = Messenger::_narrow(object.in());
    });
    return reference.in();
  }

  void send(const char* message) {
    try {
      peer()->asynchronous_message(peerName.c_str(), own.c_str(), message);
    } catch (const CORBA::Exception& exception) {
      line(std::string("{\"error\":\"CORBA exception ") + exception._name() + "\"}");
    }
  }

  bool ping;
  CosNaming::NamingContext_var root;
  const std::string& text;
  Finish& finish;
  std::string own;
  std::string peerName;
  std::once_flag resolved;
  Messenger_var reference;
  std::atomic<int> received{0};
  std::atomic<int> runLength{kMessagesPerRun};
};

void runOneway(Side& side, Finish& finish, const std::string& text, int runs) {
  std::vector<double> perMessage;
  for (int r = 0; r < runs; ++r) {
    finish.reset(1);
    const auto start = Clock::now();
    side.startRun();
    perMessage.push_back(bench::microsBetween(start, finish.wait()) / kMessagesPerRun);
  }
  bench::reportOneway(text.size(), perMessage);
}

void runTwoway(Side& side, const std::string& text, int runs) {
  constexpr int calls = kMessagesPerRun / 2;
  std::vector<double> perCall;
  std::vector<double> perMessage;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    for (int c = 0; c < calls; ++c) side.callOnce();
    perCall.push_back(bench::microsBetween(start, Clock::now()) / calls);
    perMessage.push_back(perCall.back() / 2);
  }
  line("{\"test\":\"twoway\",\"pairs\":1,\"bytes\":" + std::to_string(text.size()) +
       ",\"runs\":" + std::to_string(runs) + "," + bench::spread("us_per_call", perCall) + "," +
       bench::spread("us_per_msg", perMessage) + "}");
}

void runConcurrent(std::vector<std::unique_ptr<Side>>& sides, Finish& finish, const std::string& text,
                   int pairs, int messages) {
  pairs = std::min<int>(pairs, static_cast<int>(sides.size()));
  finish.reset(pairs);
  const auto start = Clock::now();
  for (int j = 0; j < pairs; ++j) sides[j]->startRun(messages);
  bench::reportConcurrent("concurrent_oneway", pairs, text.size(), bench::microsBetween(start, finish.wait()),
                          messages);
}

void runConcurrentTwoway(std::vector<std::unique_ptr<Side>>& sides, const std::string& text, int pairs,
                         int messages) {
  pairs = std::min<int>(pairs, static_cast<int>(sides.size()));
  const double wallUs = bench::runTogether(pairs, [&](int j) {
    for (int c = 0; c < messages / 2; ++c) sides[j]->callOnce();
  });
  bench::reportConcurrent("concurrent_twoway", pairs, text.size(), wallUs, messages);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4 || (std::strcmp(argv[1], "ping") != 0 && std::strcmp(argv[1], "pong") != 0)) {
    std::fprintf(stderr, "usage: %s ping|pong NAMING_REF PAIRS [--unix] [--platform-options]\n", argv[0]);
    return 2;
  }
  const bool ping = std::strcmp(argv[1], "ping") == 0;
  const int pairs = std::max(1, std::atoi(argv[3]));
  bool platformOptions = false;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unix") == 0) {
      const std::string fault = OrbOptions::listenOnUnixSocket();
      if (!fault.empty()) {
        std::fprintf(stderr, "bare_orb: %s\n", fault.c_str());
        return 2;
      }
    } else if (std::strcmp(argv[i], "--platform-options") == 0)
      platformOptions = true;
    else {
      std::fprintf(stderr, "bare_orb: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  try {
    // The TCP endpoint comes from the environment (ORBendPoint), as for the platform.
    CORBA::ORB_var orb =
        platformOptions ? OrbOptions::initialise("bare_orb", argv[2], PropertyReader::kDefaultCallTimeoutMs,
                                                 PropertyReader::kDefaultMaxMessageBytes)
                        : OrbOptions::initialiseWithDefaults("bare_orb", argv[2]);
    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    CORBA::Object_var namingObject = orb->resolve_initial_references("NameService");
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(namingObject.in());
    try {
      CosNaming::NamingContext_var created = root->bind_new_context(NamingPath::of({"bare"}));
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }

    std::string text = bench::makeText(bench::kDefaultTextLength);
    Finish finish;
    std::vector<std::unique_ptr<Side>> sides;
    for (int k = 1; k <= pairs; ++k) {
      sides.emplace_back(new Side(ping, k, root.in(), text, finish));
      PortableServer::ObjectId_var id = poa->activate_object(sides.back().get());
      CORBA::Object_var reference = poa->id_to_reference(id.in());
      root->rebind(bindingName(sides.back()->name()), reference.in());
    }
    line("ready");

    std::string verb;
    int count = 0;
    int messages = kMessagesPerRun;
    while (bench::readCommand(verb, count, messages)) {
      if (!ping) continue;
      if (verb == "size") {
        text = bench::makeText(count);
        bench::reportSize(text.size());
      } else if (verb == "oneway")
        runOneway(*sides[0], finish, text, count);
      else if (verb == "twoway")
        runTwoway(*sides[0], text, count);
      else if (verb == "concurrent")
        runConcurrent(sides, finish, text, count, messages);
      else if (verb == "concurrent_twoway")
        runConcurrentTwoway(sides, text, count, messages);
      else if (verb == "start") {
        finish.reset(1, true);
        sides[0]->startRun();
      } else
        line("{\"error\":\"unknown command\"}");
    }
    // The servants stay active to the end: leave without destroying them.
    OrbOptions::removeUnixSocket();
    std::fflush(stdout);
    _exit(0);
  } catch (const CORBA::Exception& exception) {
    std::fprintf(stderr, "bare_orb CORBA exception: %s\n", exception._name());
    OrbOptions::removeUnixSocket();
    return 1;
  }
}
