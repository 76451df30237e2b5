// The bare-ORB reference for the tavrin benchmarks: the same 999-character
// texts travel between two processes over plain Messenger calls, with no
// platform in between (no UAN registry, no role queries, no checks, no
// output per message).
//
//   bare_orb pong NAMING_REF PAIRS   serves PAIRS pong objects; each answers a
//                                    oneway with a oneway of its own payload to
//                                    the sender, and a two-way call with its
//                                    payload as the result.
//   bare_orb ping NAMING_REF PAIRS   serves PAIRS ping objects and reads
//                                    commands from standard input (below).
//
// Both bind their objects in the Naming Service under "bare"/"pong:K" and
// "bare"/"ping:K" (K from 1) and find the peer there once, then keep its
// reference, as the platform's reference cache does. The ORB is set up with
// the platform's options (runtime/OrbOptions.cpp): connections per server,
// idle connection scans off, message size limit and the client call timeout.
//
// Commands of the ping side, one per line; each answers with one JSON line
// (or, for "start", with the platform's completion text):
//   oneway RUNS           RUNS runs of 10 messages on pair 1, one after another
//   twoway RUNS           RUNS runs of 5 two-way calls (10 texts) on pair 1
//   concurrent N          pairs 1..N each run 10 oneway messages, started together
//   concurrent_twoway N   N threads each make 5 two-way calls, started together
//   start                 one oneway run on pair 1, then "Messages transferred: 10"
//   quit
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MessengerC.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "PropertyReader.h"

namespace {

constexpr int kPayloadLength = 999;
constexpr int kMessagesPerRun = 10;

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

CosNaming::Name bindingName(const std::string& id) { return NamingPath::of({"bare", id}); }

// References of the other side by name, resolved once.
class Peers {
public:
  explicit Peers(CosNaming::NamingContext_ptr root) : root(CosNaming::NamingContext::_duplicate(root)) {}

  Messenger_ptr get(const std::string& name) {
    {
      std::shared_lock<std::shared_mutex> guard(mutex);
      const auto found = refs.find(name);
      if (found != refs.end()) return Messenger::_duplicate(found->second.in());
    }
    CORBA::Object_var object = root->resolve(bindingName(name));
    Messenger_var reference = Messenger::_narrow(object.in());
    std::unique_lock<std::shared_mutex> guard(mutex);
    refs[name] = Messenger::_duplicate(reference.in());
    return reference._retn();
  }

private:
  CosNaming::NamingContext_var root;
  std::shared_mutex mutex;
  std::map<std::string, Messenger_var> refs;
};

// Completion of ping runs, for the thread that waits for them.
struct Finish {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  bool announce = false;  // "start": print the completion text when a run ends

  void reset(bool announceRuns) {
    std::lock_guard<std::mutex> guard(mutex);
    finished = 0;
    announce = announceRuns;
  }
  void one() {
    bool print;
    {
      std::lock_guard<std::mutex> guard(mutex);
      ++finished;
      print = announce;
    }
    if (print) line("Messages transferred: " + std::to_string(kMessagesPerRun));
    changed.notify_all();
  }
  void waitFor(int count) {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&] { return finished >= count; });
  }
};

class Side : public POA_Messenger {
public:
  Side(bool isPing, int number, Peers& peers, Finish& finish)
      : ping(isPing), peers(peers), finish(finish) {
    own = std::string(isPing ? "ping:" : "pong:") + std::to_string(number);
    peer = std::string(isPing ? "pong:" : "ping:") + std::to_string(number);
    const int shift = isPing ? 0 : 5;
    for (int i = 0; i < kPayloadLength; ++i) payload[i] = static_cast<char>('0' + (i + shift) % 10);
    payload[kPayloadLength] = '\0';
  }

  const std::string& name() const { return own; }

  // Ping side: begins a run of kMessagesPerRun messages.
  void startRun() {
    counter = 0;
    sendTo(peer);
  }

  // Ping side: one two-way call carrying the payload both ways.
  void callOnce() {
    Messenger_var target = peers.get(peer);
    CORBA::String_var answer = target->synchronous_message(peer.c_str(), own.c_str(), payload);
    if (std::strlen(answer.in()) != kPayloadLength) line("{\"error\":\"short answer\"}");
  }

  void asynchronous_message(const char* /*dest_actor*/, const char* sender,
                            const char* message) override {
    if (!ping) {
      sendTo(sender);
      return;
    }
    if (std::strlen(message) < 50) return;
    ++counter;
    if (++counter < kMessagesPerRun) {
      sendTo(peer);
      return;
    }
    finish.one();
  }

  char* synchronous_message(const char* /*dest_actor*/, const char* /*sender*/,
                            const char* /*message*/) override {
    return CORBA::string_dup(payload);
  }

  char* role_answer(const char* /*dest_actor*/, RoleAnswerHolder_ptr /*holder*/,
                    CORBA::ULongLong& generation) override {
    generation = 0;
    return CORBA::string_dup("");
  }

private:
  void sendTo(const std::string& target) {
    try {
      Messenger_var reference = peers.get(target);
      reference->asynchronous_message(target.c_str(), own.c_str(), payload);
    } catch (const CORBA::Exception& exception) {
      line(std::string("{\"error\":\"CORBA exception ") + exception._name() + "\"}");
    }
  }

  bool ping;
  Peers& peers;
  Finish& finish;
  std::string own;
  std::string peer;
  std::atomic<int> counter{0};
  char payload[kPayloadLength + 1];
};

void runOneway(Side& side, Finish& finish, int runs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    finish.reset(false);
    const auto start = Clock::now();
    side.startRun();
    finish.waitFor(1);
    times.push_back(microsSince(start));
  }
  std::ostringstream out;
  out << "{\"test\":\"oneway\",\"pairs\":1,\"runs\":" << runs << ",\"run_us\":" << median(times)
      << ",\"us_per_msg\":" << median(times) / kMessagesPerRun << "}";
  line(out.str());
}

void runTwoway(Side& side, int runs) {
  constexpr int calls = kMessagesPerRun / 2;
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    for (int c = 0; c < calls; ++c) side.callOnce();
    times.push_back(microsSince(start));
  }
  std::ostringstream out;
  out << "{\"test\":\"twoway\",\"pairs\":1,\"runs\":" << runs << ",\"run_us\":" << median(times)
      << ",\"us_per_call\":" << median(times) / calls
      << ",\"us_per_msg\":" << median(times) / kMessagesPerRun << "}";
  line(out.str());
}

void report(const char* test, int pairs, double wallUs) {
  std::ostringstream out;
  const double messages = static_cast<double>(pairs) * kMessagesPerRun;
  out << "{\"test\":\"" << test << "\",\"pairs\":" << pairs << ",\"wall_us\":" << wallUs
      << ",\"msgs_per_s\":" << messages / (wallUs / 1e6) << "}";
  line(out.str());
}

void runConcurrent(std::vector<std::unique_ptr<Side>>& sides, Finish& finish, int pairs) {
  pairs = std::min<int>(pairs, static_cast<int>(sides.size()));
  finish.reset(false);
  const auto start = Clock::now();
  for (int j = 0; j < pairs; ++j) sides[j]->startRun();
  finish.waitFor(pairs);
  report("concurrent_oneway", pairs, microsSince(start));
}

void runConcurrentTwoway(std::vector<std::unique_ptr<Side>>& sides, int pairs) {
  pairs = std::min<int>(pairs, static_cast<int>(sides.size()));
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  std::vector<std::thread> threads;
  for (int j = 0; j < pairs; ++j) {
    threads.emplace_back([&, j] {
      {
        std::unique_lock<std::mutex> guard(gateMutex);
        gate.wait(guard, [&] { return open; });
      }
      for (int c = 0; c < kMessagesPerRun / 2; ++c) sides[j]->callOnce();
    });
  }
  const auto start = Clock::now();
  {
    std::lock_guard<std::mutex> guard(gateMutex);
    open = true;
  }
  gate.notify_all();
  for (auto& thread : threads) thread.join();
  report("concurrent_twoway", pairs, microsSince(start));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4 || (std::strcmp(argv[1], "ping") != 0 && std::strcmp(argv[1], "pong") != 0)) {
    std::fprintf(stderr, "usage: %s ping|pong NAMING_REF PAIRS\n", argv[0]);
    return 2;
  }
  const bool ping = std::strcmp(argv[1], "ping") == 0;
  const int pairs = std::max(1, std::atoi(argv[3]));
  try {
    // The endpoint comes from the environment (ORBendPoint), as for the platform.
    CORBA::ORB_var orb =
        OrbOptions::initialise("bare_orb", argv[2], PropertyReader::kDefaultCallTimeoutMs,
                               PropertyReader::kDefaultMaxMessageBytes);
    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    CORBA::Object_var namingObject = orb->resolve_initial_references("NameService");
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(namingObject.in());
    const CosNaming::Name context = NamingPath::of({"bare"});
    try {
      CosNaming::NamingContext_var created = root->bind_new_context(context);
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }

    Peers peers(root.in());
    Finish finish;
    std::vector<std::unique_ptr<Side>> sides;
    for (int k = 1; k <= pairs; ++k) {
      sides.emplace_back(new Side(ping, k, peers, finish));
      PortableServer::ObjectId_var id = poa->activate_object(sides.back().get());
      CORBA::Object_var reference = poa->id_to_reference(id.in());
      root->rebind(bindingName(sides.back()->name()), reference.in());
    }
    line("ready");

    std::string command;
    while (std::getline(std::cin, command)) {
      std::istringstream words(command);
      std::string verb;
      int count = 0;
      words >> verb >> count;
      if (verb == "quit") break;
      if (!ping) continue;
      if (verb == "oneway") runOneway(*sides[0], finish, std::max(1, count));
      else if (verb == "twoway") runTwoway(*sides[0], std::max(1, count));
      else if (verb == "concurrent") runConcurrent(sides, finish, std::max(1, count));
      else if (verb == "concurrent_twoway") runConcurrentTwoway(sides, std::max(1, count));
      else if (verb == "start") {
        finish.reset(true);
        sides[0]->startRun();
      } else line("{\"error\":\"unknown command\"}");
    }
    // The servants stay active to the end: leave without destroying them.
    std::fflush(stdout);
    _exit(0);
  } catch (const CORBA::Exception& exception) {
    std::fprintf(stderr, "bare_orb CORBA exception: %s\n", exception._name());
    return 1;
  }
  std::fflush(stdout);
  _exit(0);
}
