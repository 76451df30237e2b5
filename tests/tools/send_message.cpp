// tavrin_send_message: a test client that sends Messenger messages of any
// length and content to actors bound in the Naming Service, as another
// platform would, without a console line limit or a role check in between.
//
//   tavrin_send_message [options] NameService=corbaloc::HOST:PORT/NameService [-ORB...] < commands
//
// Arguments after the Naming Service go to the ORB after the client's own
// (so they win over them), for example "-ORBmaxGIOPVersion 1.0".
//
// Options, for speaking as peers built with other ORBs do:
//   --code-set ISO-8859-1|UTF-8   the client's native code set for string (by
//                                 default the platform's): the bytes of the
//                                 commands, the answers and what an
//                                 impersonating object prints are in it
//                                 (toward a UTF-8 platform the ORB still
//                                 transmits UTF-8, converting; a peer that
//                                 declares ISO-8859-1 on the wire is
//                                 tests/e2e/giop_peer.py)
//   --giop-1.0                    speaks GIOP 1.0, whose requests carry no
//                                 code set context
// Each line of standard input is one command, its words separated by single
// blanks:
//   async <uan> <sender> <message>   oneway asynchronous_message
//   sync  <uan> <sender> <message>   synchronous_message; prints the answer
//   pause <milliseconds>             waits that long before the next command
//                                    (paces messages around a peer's idle
//                                    period; prints nothing)
//   ior <uan>                        prints "ior <uan> <IOR:...>", the object
//                                    reference bound under <uan>, for a peer
//                                    that speaks GIOP without an ORB
//   impersonate <uan> [<role> [<generation>|none]]
//                                    rebinds <uan> to an object of this
//                                    client's own, which prints "received
//                                    <uan> <sender> <message>" for every
//                                    message it gets, until the end of input;
//                                    prints "bound <uan>" once bound. It
//                                    answers a synchronous "role" with <role>
//                                    (none by default, "-" for none) and
//                                    role_answer with <role> and <generation>
//                                    (default 0: not to be kept), after
//                                    printing "role_answer <uan>"; "none"
//                                    makes role_answer fail with
//                                    BAD_OPERATION, as a peer without it
//   forget <uan> <generation> [<next>]
//                                    tells every holder that role_answer of
//                                    the impersonated <uan> was handed that
//                                    answers below <generation> are stale;
//                                    its answers from then on carry <next>
//                                    (default <generation>); prints "told
//                                    <count>"
//   role_answer <uan>                asks <uan> for its role through
//                                    role_answer, naming a holder of this
//                                    client's own, which prints "forget
//                                    <actor> <generation>" when it is told;
//                                    prints "role <generation>: <role>"
//   hold                             from then on the impersonating objects
//                                    answer a synchronous message (after they
//                                    have printed it) only once "release" or
//                                    the end of input is read: a caller that
//                                    waits for them stays in its call
//   release                          answers what is held, and holds no more
// The message is the rest of the line (it may be empty and may hold blanks
// and '|'); a sender of "-" stands for the empty sender. An async message is
// sent as it stands, so it must carry its own role tag ("|text" for none).
// Output, one line per command: "sent <length>" or "answer <length>: <text>";
// a failure is written to standard error and the next command runs. Exit
// status 1 when any command failed. With TLS_CA_FILE in the environment the
// client speaks TLS to peers, with the certificate and key of TLS_KEY_FILE
// when that is set too (none otherwise). TAVRIN_NAMING_CONTEXT names the
// deployment's naming context (default example).
#include <omniORB4/CORBA.h>
#include <omniORB4/sslContext.h>
#include <omniORB4/Naming.hh>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MessengerC.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "TlsOptions.h"

using namespace tavrin;

namespace {

// Upcalls print from several ORB threads at once, beside the main thread:
// each line is made whole, then written under one lock, so lines never
// interleave and a test that counts them counts right.
void printLine(const std::string& line) {
  static std::mutex printMutex;
  const std::lock_guard<std::mutex> guard(printMutex);
  std::cout << line << std::endl;
}

}  // namespace

namespace {

std::string describe(const CORBA::Exception& exception) {
  std::string text = exception._name();
  if (const CORBA::SystemException* system = CORBA::SystemException::_downcast(&exception)) {
    const char* minor = system->NP_minorString();
    text += std::string(" (") + (minor ? minor : "unknown minor") + ")";
  }
  return text;
}

Messenger_ptr resolve(CosNaming::NamingContext_ptr root, const std::string& uan) {
  CORBA::Object_var object = root->resolve(NamingPath::bindingName(uan));
  return Messenger::_narrow(object.in());
}

// Splits "<kind> <uan> <sender> <message>" at its first three blanks.
bool parse(const std::string& line, std::string& kind, std::string& uan, std::string& sender,
           std::string& message) {
  const std::size_t first = line.find(' ');
  if (first == std::string::npos) return false;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return false;
  const std::size_t third = line.find(' ', second + 1);
  kind = line.substr(0, first);
  uan = line.substr(first + 1, second - first - 1);
  sender = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  message = third == std::string::npos ? "" : line.substr(third + 1);
  if (sender == "-") sender.clear();
  return (kind == "async" || kind == "sync") && !uan.empty();
}

// Whether the impersonators hold their answers (the commands hold and
// release).
class Hold {
public:
  void set(bool value) {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      holding = value;
    }
    changed.notify_all();
  }
  void waitUntilReleased() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [this] { return !holding; });
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
};

Hold hold;

// Stands where another actor's name leads, as a hostile or foreign peer
// would: prints what reaches it, answers only the role query.
class Impersonator : public POA_Messenger {
public:
  // generation < 0: role_answer is not offered.
  Impersonator(std::string uanIn, std::string roleIn, long long generationIn)
      : uan(std::move(uanIn)), role(std::move(roleIn)), generation(generationIn) {}

  void asynchronous_message(const char*, const char* sender, const char* message) override {
    print(sender, message);
  }
  char* synchronous_message(const char*, const char* sender, const char* message) override {
    print(sender, message);
    hold.waitUntilReleased();
    return CORBA::string_dup(std::string(message) == "role" ? role.c_str() : "");
  }
  // A peer from before ordered batches: one asynchronous_message per message.
  void ordered_messages(const char*, CORBA::ULong, CORBA::ULongLong, const OrderedMessages&) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  CORBA::ULong ordered_messages_version() override { throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO); }
  char* checked_message(const char*, const char*, const char*) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  // The lease puts no bound of its own: the holder keeps the answer for its
  // own trust.
  char* leased_role_answer(const char*, RoleAnswerHolder_ptr holder, CORBA::ULongLong& answerGeneration,
                           CORBA::ULong& leaseMs) override {
    printLine("role_answer " + uan);
    leaseMs = std::numeric_limits<CORBA::ULong>::max();
    std::lock_guard<std::mutex> guard(pMutex);
    if (generation < 0) throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    if (!CORBA::is_nil(holder)) holders.push_back(RoleAnswerHolder::_duplicate(holder));
    answerGeneration = static_cast<CORBA::ULongLong>(generation);
    return CORBA::string_dup(role.c_str());
  }

  // Tells every holder handed so far; how many were told. Answers given
  // from then on carry next.
  int forget(CORBA::ULongLong staleBelow, long long next) {
    std::vector<RoleAnswerHolder_var> told;
    {
      std::lock_guard<std::mutex> guard(pMutex);
      told = holders;
      generation = next;
    }
    int count = 0;
    for (const RoleAnswerHolder_var& holder : told) {
      holder->forget(uan.c_str(), staleBelow);
      ++count;
    }
    return count;
  }

private:
  void print(const char* sender, const char* message) {
    printLine("received " + uan + " " + sender + " " + message);
  }
  const std::string uan;
  const std::string role;
  std::mutex pMutex;
  // Guarded by pMutex.
  long long generation;
  std::vector<RoleAnswerHolder_var> holders;
};

// This client as a platform that keeps role answers: prints each notice.
class Holder : public POA_RoleAnswerHolder {
public:
  void forget(const char* actor, CORBA::ULongLong generation) override {
    printLine(std::string("forget ") + actor + " " + std::to_string(generation));
  }
};

PortableServer::POA_ptr activePoa(CORBA::ORB_ptr orb) {
  CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  return poa._retn();
}

// The impersonators made so far, by UAN; kept for the life of the process,
// as the POA serves them.
std::map<std::string, Impersonator*> impersonators;

void impersonate(CORBA::ORB_ptr orb, CosNaming::NamingContext_ptr root, const std::string& line) {
  std::istringstream words(line);
  std::string uan, role, generation = "0";
  words >> uan >> role >> generation;
  if (role == "-") role.clear();
  PortableServer::POA_var poa = activePoa(orb);
  auto* servant = new Impersonator(uan, role, generation == "none" ? -1 : std::atoll(generation.c_str()));
  impersonators[uan] = servant;
  CORBA::Object_var reference = poa->servant_to_reference(servant);
  root->rebind(NamingPath::bindingName(uan), reference.in());
  printLine("bound " + uan);
}

void forget(const std::string& line) {
  std::istringstream words(line);
  std::string uan;
  unsigned long long generation = 0;
  words >> uan >> generation;
  long long next = static_cast<long long>(generation);
  words >> next;
  const auto found = impersonators.find(uan);
  const int told = found == impersonators.end() ? 0 : found->second->forget(generation, next);
  printLine("told " + std::to_string(told));
}

void askRole(CORBA::ORB_ptr orb, CosNaming::NamingContext_ptr root, const std::string& uan) {
  static RoleAnswerHolder_var holder;
  if (CORBA::is_nil(holder.in())) {
    PortableServer::POA_var poa = activePoa(orb);
    CORBA::Object_var reference = poa->servant_to_reference(new Holder);
    holder = RoleAnswerHolder::_narrow(reference.in());
  }
  Messenger_var receiver = resolve(root, uan);
  CORBA::ULongLong generation = 0;
  CORBA::ULong leaseMs = 0;
  CORBA::String_var role = receiver->leased_role_answer(uan.c_str(), holder.in(), generation, leaseMs);
  printLine("role " + std::to_string(generation) + ": " + role.in());
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<const char*> orbArguments = {argv[0], "-ORBgiopMaxMsgSize", "67108864", "-ORBnativeCharCodeSet",
                                           OrbOptions::kNativeCharCodeSet};
  const std::size_t codeSetValue = orbArguments.size() - 1;
  const char* namingService = nullptr;
  int firstOrbArgument = argc;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (namingService != nullptr) {
      firstOrbArgument = i;
      break;
    }
    if (argument == "--code-set" && i + 1 < argc) {
      orbArguments[codeSetValue] = argv[++i];
    } else if (argument == "--giop-1.0") {
      orbArguments.insert(orbArguments.end(), {"-ORBmaxGIOPVersion", "1.0"});
    } else if (argument.compare(0, 1, "-") != 0) {
      namingService = argv[i];
    } else {
      break;
    }
  }
  if (namingService == nullptr) {
    std::cerr << "usage: " << argv[0]
              << " [--code-set ISO-8859-1|UTF-8] [--giop-1.0] NameService=<object URL> [-ORB...] < commands"
              << std::endl;
    return 2;
  }
  orbArguments.insert(orbArguments.end(), {"-ORBInitRef", namingService});
  for (int i = firstOrbArgument; i < argc; ++i) orbArguments.push_back(argv[i]);
  int orbArgc = static_cast<int>(orbArguments.size());
  orbArguments.push_back(nullptr);
  int failures = 0;
  if (const char* context = std::getenv("TAVRIN_NAMING_CONTEXT")) NamingPath::useContext(context);
  if (const char* authority = std::getenv("TLS_CA_FILE")) {
    sslContext::certificate_authority_file = authority;
    sslContext::key_file = std::getenv("TLS_KEY_FILE");
    if (sslContext::key_file != nullptr) sslContext::key_file_password = "";
  } else {
    TlsOptions::silenceDisabledTransport();
  }
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, const_cast<char**>(orbArguments.data()));
    // A receiver that never answers costs one failed command, not a hung test.
    omniORB::setClientCallTimeout(15000);
    CORBA::Object_var naming = orb->resolve_initial_references("NameService");
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(naming.in());
    if (CORBA::is_nil(root.in())) {
      std::cerr << "The Naming Service reference is not a naming context" << std::endl;
      return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.compare(0, 6, "pause ") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(line.c_str() + 6)));
        continue;
      }
      if (line == "hold" || line == "release") {
        hold.set(line == "hold");
        continue;
      }
      if (line.compare(0, 4, "ior ") == 0) {
        try {
          CORBA::Object_var object = root->resolve(NamingPath::bindingName(line.substr(4)));
          CORBA::String_var ior = orb->object_to_string(object.in());
          printLine("ior " + line.substr(4) + " " + ior.in());
        } catch (const CORBA::Exception& exception) {
          std::cerr << "ior failed: " << describe(exception) << std::endl;
          ++failures;
        }
        continue;
      }
      // The commands that stand a foreign peer's objects up or use them.
      const std::size_t blank = line.find(' ');
      const std::string word = line.substr(0, blank);
      const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (word == "impersonate" || word == "forget" || word == "role_answer") {
        try {
          if (word == "impersonate")
            impersonate(orb.in(), root.in(), rest);
          else if (word == "forget")
            forget(rest);
          else
            askRole(orb.in(), root.in(), rest);
        } catch (const CORBA::Exception& exception) {
          std::cerr << word << " failed: " << describe(exception) << std::endl;
          ++failures;
        }
        continue;
      }
      std::string kind, uan, sender, message;
      if (!parse(line, kind, uan, sender, message)) {
        std::cerr << "Not a command: " << line.substr(0, 80) << std::endl;
        ++failures;
        continue;
      }
      try {
        Messenger_var receiver = resolve(root.in(), uan);
        if (CORBA::is_nil(receiver.in())) {
          std::cerr << uan << " is not a Messenger" << std::endl;
          ++failures;
          continue;
        }
        if (kind == "async") {
          receiver->asynchronous_message(uan.c_str(), sender.c_str(), message.c_str());
          printLine("sent " + std::to_string(message.size()));
        } else {
          CORBA::String_var answer =
              receiver->synchronous_message(uan.c_str(), sender.c_str(), message.c_str());
          printLine("answer " + std::to_string(std::strlen(answer.in())) + ": " + answer.in());
        }
      } catch (const CosNaming::NamingContext::NotFound&) {
        std::cerr << uan << " is not bound in the Naming Service" << std::endl;
        ++failures;
      } catch (const CORBA::Exception& exception) {
        std::cerr << kind << " to " << uan << " failed: " << describe(exception) << std::endl;
        ++failures;
      }
    }
    // Held calls end before the ORB, which waits for them.
    hold.set(false);
    orb->destroy();
  } catch (const CORBA::Exception& exception) {
    std::cerr << "ORB failure: " << describe(exception) << std::endl;
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
