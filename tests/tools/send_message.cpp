// tavrin_send_message: a test client that sends Messenger messages of any
// length and content to actors bound in the Naming Service, as another
// platform would, without a console line limit or a role check in between.
//
//   tavrin_send_message NameService=corbaloc::HOST:PORT/NameService < commands
//
// Each line of standard input is one command, its words separated by single
// blanks:
//   async <uan> <sender> <message>   oneway asynchronous_message
//   sync  <uan> <sender> <message>   synchronous_message; prints the answer
//   pause <milliseconds>             waits that long before the next command
//                                    (paces messages around a peer's idle
//                                    period; prints nothing)
//   impersonate <uan>                rebinds <uan> to an object of this
//                                    client's own, which prints "received
//                                    <uan> <sender> <message>" for every
//                                    message it gets, until the end of input;
//                                    prints "bound <uan>" once bound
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
#include <omniORB4/Naming.hh>
#include <omniORB4/sslContext.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "MessengerC.h"
#include "NamingPath.h"
#include "TlsOptions.h"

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
  sender = line.substr(second + 1, third == std::string::npos ? std::string::npos
                                                               : third - second - 1);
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

// Stands where another actor's name leads, as a hostile peer would: prints
// what reaches it, answers nothing.
class Impersonator : public POA_Messenger {
public:
  explicit Impersonator(std::string uanIn) : uan(std::move(uanIn)) {}

  void asynchronous_message(const char*, const char* sender, const char* message) override {
    print(sender, message);
  }
  char* synchronous_message(const char*, const char* sender, const char* message) override {
    print(sender, message);
    hold.waitUntilReleased();
    return CORBA::string_dup("");
  }
  char* role_answer(const char*, RoleAnswerHolder_ptr, CORBA::ULongLong& generation) override {
    print("", "role");
    generation = 0;
    return CORBA::string_dup("");
  }

private:
  void print(const char* sender, const char* message) {
    std::cout << "received " << uan << " " << sender << " " << message << std::endl;
  }
  const std::string uan;
};

void impersonate(CORBA::ORB_ptr orb, CosNaming::NamingContext_ptr root, const std::string& uan) {
  CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  // Kept for the life of the process, as the POA serves it.
  auto* servant = new Impersonator(uan);
  CORBA::Object_var reference = poa->servant_to_reference(servant);
  root->rebind(NamingPath::bindingName(uan), reference.in());
  std::cout << "bound " << uan << std::endl;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " NameService=<object URL> < commands" << std::endl;
    return 2;
  }
  const char* orbArguments[] = {argv[0], "-ORBInitRef", argv[1],
                                "-ORBgiopMaxMsgSize", "67108864", nullptr};
  int orbArgc = 5;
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
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, const_cast<char**>(orbArguments));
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
      if (line.compare(0, 12, "impersonate ") == 0) {
        try {
          impersonate(orb.in(), root.in(), line.substr(12));
        } catch (const CORBA::Exception& exception) {
          std::cerr << "impersonate failed: " << describe(exception) << std::endl;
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
          std::cout << "sent " << message.size() << std::endl;
        } else {
          CORBA::String_var answer =
              receiver->synchronous_message(uan.c_str(), sender.c_str(), message.c_str());
          std::cout << "answer " << std::string(answer.in()).size() << ": " << answer.in()
                    << std::endl;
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
