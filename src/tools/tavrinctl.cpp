// tavrinctl: the operator's tool for the actors bound in a Naming Service.
// It lists them with their platform, whether each answers and its role,
// sends them one-way messages and synchronous calls from the shell, removes
// the bindings of actors that are gone, shows each platform's status (as text,
// as JSON, or as a web page that keeps itself up to date) and has a platform
// create actors.
#include <getopt.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ActorDirectory.h"
#include "ActorName.h"
#include "BoundedFanout.h"
#include "CorbaError.h"
#include "DeploymentStatus.h"
#include "Events.h"
#include "MessengerC.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "PeerIdentity.h"
#include "Predecessor.h"
#include "PropertyReader.h"
#include "ShutdownSignals.h"
#include "StatusServant.h"
#include "TlsOptions.h"
#include "WebView.h"

using namespace tavrin;

#ifndef TAVRIN_VERSION
#define TAVRIN_VERSION "unknown"
#endif

namespace {

// Exit statuses, after sysexits.h.
constexpr int kOk = 0;
constexpr int kUsage = 64;         // EX_USAGE: a wrong command line
constexpr int kRefused = 65;       // EX_DATAERR: a check refused the message sent
constexpr int kUnknownType = 65;   // EX_DATAERR: create: the platform knows no such actor type
constexpr int kNotBound = 67;      // EX_NOUSER: no actor is bound under the UAN
constexpr int kUnreachable = 69;   // EX_UNAVAILABLE: the Naming Service or the actor does not answer
constexpr int kFailure = 70;       // EX_SOFTWARE: any other failure of a request
constexpr int kNotCreated = 73;    // EX_CANTCREAT: create: the platform made no actor of the type
constexpr int kNoPermission = 77;  // EX_NOPERM: create: the platform does not admit this tool
constexpr int kConfig = 78;        // EX_CONFIG: the TLS files cannot be used

constexpr const char* kDefaultNamingService = "corbaloc::127.0.0.1:2809/NameService";
constexpr int kDefaultTimeoutMs = 2000;
// Large enough for any message a platform accepts with its default settings.
constexpr int kMaxMessageBytes = 2097152;

const char* const kUsageText =
    "Usage: tavrinctl [options] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  list                     the actors bound in the deployment's naming context:\n"
    "                           UAN, platform, whether each answers, role\n"
    "  send UAN MESSAGE         sends MESSAGE one-way to the actor UAN\n"
    "  call UAN MESSAGE         calls the actor UAN synchronously and prints its answer\n"
    "  prune                    removes the bindings of actors shown gone and\n"
    "                           prints each UAN removed; keeps the others that do\n"
    "                           not answer, saying why on standard error\n"
    "  status [PLATFORM]        what each platform (or the one named) says of itself:\n"
    "                           version, uptime, settings, actors, roles, representatives\n"
    "                           with their locks and leases, the coordinator, counters\n"
    "  status --json [PLATFORM] the same as one JSON document on standard output, with\n"
    "                           the platforms that do not answer, each role's\n"
    "                           representatives across platforms and the coordinator's\n"
    "  web HOST:PORT            serves the deployment's view on http://HOST:PORT/ (port\n"
    "                           0 takes a free one): a page that draws /status.json,\n"
    "                           the document of status --json, every 2 seconds; ends on\n"
    "                           SIGINT or SIGTERM\n"
    "  create PLATFORM TYPE     has the platform PLATFORM create one actor of TYPE, as\n"
    "                           its console's create does, and prints the new UAN; a\n"
    "                           platform admits it from its own host only (with TLS,\n"
    "                           from a holder of a certificate of the deployment)\n"
    "\n"
    "Options:\n"
    "  -n, --naming-service URL the Naming Service (corbaloc::HOST:PORT/NameService, or\n"
    "                           NameService=<URL> as in a properties file); default the\n"
    "                           environment variable TAVRIN_NAMING_SERVICE, else\n"
    "                           corbaloc::127.0.0.1:2809/NameService\n"
    "  -c, --context NAME       the deployment's naming context, its NAMING_CONTEXT;\n"
    "                           default the environment variable TAVRIN_NAMING_CONTEXT,\n"
    "                           else \"example\"\n"
    "  -s, --sender UAN         the sender that send and call name (default none)\n"
    "  -t, --timeout MS         how long each request may take (default 2000)\n"
    "      --json               status: one JSON document instead of text\n"
    "      --tls-ca FILE        speak TLS, trusting the deployment's authority in FILE\n"
    "                           (default the environment variable TLS_CA_FILE)\n"
    "      --tls-key FILE       the tool's certificate followed by its key (TLS_KEY_FILE)\n"
    "      --tls-password-file FILE\n"
    "                           the file holding that key's password (TLS_KEY_PASSWORD_FILE)\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "Exit status: 0 done, 64 usage, 65 send: a check refused the message (create:\n"
    "the platform knows no such actor type),\n"
    "67 no actor bound under the UAN (status, create: no\n"
    "platform bound under the name, or none at all),\n"
    "69 the Naming Service or the actor cannot be reached or does not answer in time\n"
    "(list: a name that does not answer, after the whole listing; create: the\n"
    "platform does not answer, or is too old to create actors),\n"
    "70 any other failure (send: the receiver's handler failed), 73 create: the\n"
    "platform made no actor of the type (one serves the whole deployment already,\n"
    "the platform is ending, or its standard error says why), 77 create: the\n"
    "platform does not admit this tool (not on its host, or no certificate of the\n"
    "deployment), 78 the TLS files cannot be used.\n";

struct Options {
  std::string namingService;
  // Where namingService came from: the option, the variable or the default.
  std::string namingServiceFrom;
  std::string context = PropertyReader::kDefaultNamingContext;
  int timeoutMs = kDefaultTimeoutMs;
  std::string sender;
  bool senderGiven = false;
  std::string command;
  std::vector<std::string> arguments;
  TlsOptions::Files tls;
  bool json = false;
};

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int usageError(const std::string& text) {
  std::cerr << "tavrinctl: " << text << "\nTry 'tavrinctl --help'." << std::endl;
  return kUsage;
}

bool parseTimeout(const char* text, int& timeoutMs) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > INT_MAX) return false;
  timeoutMs = static_cast<int>(value);
  return true;
}

// Fills options from the command line; returns -1 to go on, or the status to
// exit with.
int parse(int argc, char* argv[], Options& options) {
  static const option longOptions[] = {
      {"naming-service", required_argument, nullptr, 'n'},
      {"context", required_argument, nullptr, 'c'},
      {"sender", required_argument, nullptr, 's'},
      {"timeout", required_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"tls-ca", required_argument, nullptr, 'A'},
      {"tls-key", required_argument, nullptr, 'K'},
      {"tls-password-file", required_argument, nullptr, 'P'},
      {"json", no_argument, nullptr, 'J'},
      {nullptr, 0, nullptr, 0},
  };
  options.tls = {fromEnvironment("TLS_CA_FILE"), fromEnvironment("TLS_KEY_FILE"),
                 fromEnvironment("TLS_KEY_PASSWORD_FILE")};
  if (const char* fromEnvironment = std::getenv("TAVRIN_NAMING_SERVICE")) {
    options.namingService = fromEnvironment;
    options.namingServiceFrom = "TAVRIN_NAMING_SERVICE";
  }
  if (const char* fromEnvironment = std::getenv("TAVRIN_NAMING_CONTEXT")) options.context = fromEnvironment;
  opterr = 0;
  int option;
  while ((option = getopt_long(argc, argv, ":n:c:s:t:hV", longOptions, nullptr)) != -1) {
    switch (option) {
      case 'n':
        options.namingService = optarg;
        options.namingServiceFrom = "--naming-service";
        break;
      case 'c':
        options.context = optarg;
        break;
      case 's':
        options.sender = optarg;
        options.senderGiven = true;
        break;
      case 't':
        if (!parseTimeout(optarg, options.timeoutMs))
          return usageError(std::string("the timeout is not a positive number of milliseconds: ") + optarg);
        break;
      case 'A':
        options.tls.authority = optarg;
        break;
      case 'K':
        options.tls.key = optarg;
        break;
      case 'P':
        options.tls.password = optarg;
        break;
      case 'J':
        options.json = true;
        break;
      case 'h':
        std::cout << kUsageText;
        return kOk;
      case 'V':
        std::cout << "tavrinctl " << TAVRIN_VERSION << std::endl;
        return kOk;
      case ':':
        return usageError(std::string("option ") + argv[optind - 1] + " needs a value");
      default:
        return usageError(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (optind >= argc) return usageError("no command given");
  options.command = argv[optind++];
  options.arguments.assign(argv + optind, argv + argc);

  std::size_t expected = 0;
  if (options.json && options.command != "status") return usageError("--json goes with status only");
  if (options.command == "web") {
    if (options.senderGiven) return usageError("--sender goes with send and call only");
    // The same HOST:PORT as a platform's metrics address.
    if (options.arguments.size() != 1 || !PropertyReader::metricsAddressProblem(options.arguments[0]).empty())
      return usageError(
          "web takes one HOST:PORT to listen on (such as 127.0.0.1:8080, or [::1]:8080; port 0 "
          "takes a free one)");
    expected = 1;
  } else if (options.command == "send" || options.command == "call") {
    expected = 2;
  } else if (options.command == "status") {
    if (options.senderGiven) return usageError("--sender goes with send and call only");
    if (options.arguments.size() > 1) return usageError("status takes one platform name at most");
    expected = options.arguments.size();
  } else if (options.command == "create") {
    if (options.senderGiven) return usageError("--sender goes with send and call only");
    if (options.arguments.size() != 2) return usageError("create takes a platform name and an actor type");
    expected = 2;
  } else if (options.command != "list" && options.command != "prune") {
    return usageError("unknown command " + options.command);
  } else if (options.senderGiven) {
    return usageError("--sender goes with send and call only");
  }
  if (options.arguments.size() != expected)
    return usageError(options.command +
                      (expected == 0 ? " takes no arguments" : " takes a UAN and a message"));
  if (options.namingService.empty()) {
    options.namingService = kDefaultNamingService;
    options.namingServiceFrom = "the default";
  }
  const std::string contextProblem = PropertyReader::namingContextProblem(options.context);
  if (!contextProblem.empty()) return usageError("the context " + contextProblem);
  return -1;
}

// The words list prints for what Predecessor found bound under a name.
const char* stateWord(Predecessor::State state) {
  switch (state) {
    case Predecessor::State::Answers:
      return "answers";
    case Predecessor::State::Hung:
      return "no-answer";
    case Predecessor::State::Unclear:
      return "unknown";
    case Predecessor::State::None:
    case Predecessor::State::Gone:
    case Predecessor::State::Local:
      break;
  }
  return "gone";
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

// What is bound under uan, or nil when it was unbound since the listing.
CORBA::Object_ptr boundOrNil(const ActorDirectory& directory, const std::string& uan) {
  try {
    return directory.object(uan);
  } catch (const CosNaming::NamingContext::NotFound&) {
    return CORBA::Object::_nil();
  }
}

// The role the actor answers to the role query; empty when it plays none or
// the query fails.
std::string roleOf(CORBA::Object_ptr bound, const std::string& uan) {
  try {
    Messenger_var actor = Messenger::_narrow(bound);
    if (CORBA::is_nil(actor.in())) return "";
    CORBA::String_var role = actor->synchronous_message(uan.c_str(), "", Events::role().c_str());
    return role.in();
  } catch (const CORBA::Exception&) {
    return "";
  }
}

int list(const ActorDirectory& directory, int timeoutMs) {
  struct Row {
    std::string uan, platform, state, role;
    bool answers = true;
  };
  const std::vector<std::string> uans = directory.uans();
  // One slot per name, each written by one prober only; empty for a name
  // unbound since the listing.
  std::vector<std::optional<Row>> probed(uans.size());
  BoundedFanout::run(uans.size(), BoundedFanout::kAtOnce, [&](std::size_t i) {
    CORBA::Object_var bound = boundOrNil(directory, uans[i]);
    if (CORBA::is_nil(bound.in())) return;
    const Predecessor found = Predecessor::ofBound(bound.in(), timeoutMs);
    const bool answers = found.state() == Predecessor::State::Answers;
    const std::string role = answers ? roleOf(bound.in(), uans[i]) : "";
    probed[i] =
        Row{uans[i], orDash(ActorName::platformOf(uans[i])), stateWord(found.state()), orDash(role), answers};
  });
  std::vector<Row> rows{{"UAN", "PLATFORM", "STATE", "ROLE"}};
  bool allAnswer = true;
  for (std::optional<Row>& row : probed) {
    if (!row) continue;
    allAnswer = allAnswer && row->answers;
    rows.push_back(std::move(*row));
  }
  std::size_t uanWidth = 0, platformWidth = 0, stateWidth = 0;
  for (const Row& row : rows) {
    uanWidth = std::max(uanWidth, row.uan.size());
    platformWidth = std::max(platformWidth, row.platform.size());
    stateWidth = std::max(stateWidth, row.state.size());
  }
  for (const Row& row : rows) {
    std::cout << row.uan << std::string(uanWidth - row.uan.size() + 2, ' ') << row.platform
              << std::string(platformWidth - row.platform.size() + 2, ' ') << row.state
              << std::string(stateWidth - row.state.size() + 2, ' ') << row.role << '\n';
  }
  std::cout << std::flush;
  return allAnswer ? kOk : kUnreachable;
}

// Removes only what is shown gone: a platform that does not answer in time
// may resume, and one that this tool cannot reach (another transport, a
// certificate refused, a host out of reach) may serve others all the same.
// Removes what is bound under name (shown as what) when its object is shown
// gone; keeps it, with a line, when it may only be hung.
void pruneBinding(const ActorDirectory& directory, const CosNaming::Name& name, const std::string& what,
                  int timeoutMs) {
  CORBA::Object_var bound;
  try {
    bound = directory.objectIn(name);
  } catch (const CosNaming::NamingContext::NotFound&) {
    return;  // unbound since the listing
  }
  if (CORBA::is_nil(bound.in())) return;
  const Predecessor found = Predecessor::ofBound(bound.in(), timeoutMs);
  if (found.leavesTheName()) {
    directory.unbindIn(name);
    std::cout << "removed " << what << std::endl;
  } else if (found.state() != Predecessor::State::Answers) {
    std::cerr << "tavrinctl: kept " << what << ": " << stateWord(found.state()) << ", not known to be gone ("
              << found.reason() << ")" << std::endl;
  }
}

int prune(const ActorDirectory& directory, int timeoutMs) {
  for (const std::string& uan : directory.uans())
    pruneBinding(directory, NamingPath::bindingName(uan), uan, timeoutMs);
  // The status objects of platforms that are gone, with the same care.
  for (const std::string& platform : directory.objectsIn(StatusServant::contextName()))
    pruneBinding(directory, StatusServant::nameOf(platform), "the status of " + platform, timeoutMs);
  return kOk;
}

std::string documentText(const nlohmann::json& document) {
  // Names are the platforms' own bytes: what is not UTF-8 is shown replaced.
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

int noPlatformBound(const std::string& platform) {
  std::cerr << "tavrinctl: no platform is bound under " << platform << " in the context "
            << NamingPath::context() << "/" << StatusServant::kContext << std::endl;
  return kNotBound;
}

// The status block of each platform bound under StatusServant::kContext,
// or of the one named (as text, or with --json as one document); a platform
// that does not answer is said on standard error and the others are still
// shown.
int showStatus(const ActorDirectory& directory, const Options& options) {
  std::vector<std::string> platforms = DeploymentStatus::platformsWithStatus(directory);
  const bool everyPlatform = options.arguments.empty();
  int result = kOk;
  if (!everyPlatform) {
    const std::string& named = options.arguments[0];
    if (std::find(platforms.begin(), platforms.end(), named) == platforms.end()) {
      result = noPlatformBound(named);
      platforms.clear();
    } else {
      platforms = {named};
    }
  }
  const DeploymentStatus status =
      DeploymentStatus::gather(directory, platforms, options.timeoutMs, everyPlatform);
  for (const DeploymentStatus::Platform& platform : status.withoutStatus())
    std::cerr << "tavrinctl: the platform " << platform.name << " " << platform.problem << std::endl;
  if (platforms.empty() && result == kOk) {
    std::cerr << "tavrinctl: no platform is bound in the context " << NamingPath::context() << "/"
              << StatusServant::kContext << std::endl;
    result = kNotBound;
  }
  bool first = true;
  for (const DeploymentStatus::Platform& platform : status.withStatus()) {
    switch (platform.outcome) {
      case DeploymentStatus::Outcome::Answered:
        if (!options.json) std::cout << (first ? "" : "\n") << platform.report << std::flush;
        first = false;
        break;
      case DeploymentStatus::Outcome::NotAStatus:
        std::cerr << "tavrinctl: what is bound under " << platform.name << " is no platform status"
                  << std::endl;
        result = kFailure;
        break;
      default:
        std::cerr << "tavrinctl: status failed: the platform " << platform.name << " " << platform.problem
                  << std::endl;
        result = platform.outcome == DeploymentStatus::Outcome::Unanswered ? kUnreachable : kFailure;
        break;
    }
  }
  if (options.json) std::cout << documentText(status.json()) << std::endl;
  return result;
}

// Has the platform named first create an actor of the type named second
// through its status object; target names what a failure reaches from the
// point where the platform is asked.
int create(const ActorDirectory& directory, const Options& options, std::string& target) {
  const std::string& platform = options.arguments[0];
  const std::string& type = options.arguments[1];
  CORBA::Object_var bound;
  try {
    bound = directory.objectIn(StatusServant::nameOf(platform));
  } catch (const CosNaming::NamingContext::NotFound&) {
    return noPlatformBound(platform);
  }
  target = "the platform " + platform;
  PlatformStatus_var status = PlatformStatus::_narrow(bound.in());
  if (CORBA::is_nil(status.in())) {
    std::cerr << "tavrinctl: what is bound under " << platform << " is no platform status" << std::endl;
    return kFailure;
  }
  try {
    CORBA::String_var uan = status->create_actor(type.c_str());
    std::cout << uan.in() << std::endl;
    return kOk;
  } catch (const PlatformStatus::CreationRefused& refused) {
    std::cerr << "tavrinctl: create: the platform " << platform << " made no " << type << ": "
              << refused.reason.in() << std::endl;
    return refused.fault == PlatformStatus::unknown_type ? kUnknownType : kNotCreated;
  } catch (const CORBA::NO_PERMISSION&) {
    std::cerr << "tavrinctl: create: the platform " << platform
              << " refuses to create actors for this tool: it admits callers on its own host only, or with "
                 "TLS holders of a certificate of its deployment"
              << std::endl;
    return kNoPermission;
  } catch (const CORBA::BAD_OPERATION&) {
    std::cerr << "tavrinctl: create: the platform " << platform << " is too old to create actors"
              << std::endl;
    return kUnreachable;
  }
}

// Serves the deployment's view until SIGINT or SIGTERM; each refresh
// gathers every platform's status anew.
int serveWeb(const ActorDirectory& directory, const Options& options) {
  const std::string& address = options.arguments[0];
  const std::string namingService =
      PropertyReader::describeNamingService(options.namingService, options.namingServiceFrom);
  const int timeoutMs = options.timeoutMs;
  Expected<std::unique_ptr<WebView>> view = WebView::serve(address, [&directory, namingService, timeoutMs] {
    try {
      const std::vector<std::string> platforms = DeploymentStatus::platformsWithStatus(directory);
      return documentText(DeploymentStatus::gather(directory, platforms, timeoutMs, true).json());
    } catch (const CORBA::Exception& exception) {
      return documentText(DeploymentStatus::unreachable(
          namingService +
          (CorbaError::isUnanswered(exception) ? " cannot be reached, or did not answer in time: "
                                               : " failed: ") +
          CorbaError::describe(exception)));
    }
  });
  if (!view) {
    std::cerr << "tavrinctl: " << view.error().reason << std::endl;
    return kUnreachable;
  }
  const std::vector<int> ports = view.value()->ports();
  const std::string host = address.substr(0, address.rfind(':'));
  std::cout << "Serving the deployment's view on http://" << host << ":" << (ports.empty() ? 0 : ports[0])
            << "/" << std::endl;
  const char* signalName = ShutdownSignals::await();
  std::cout << signalName << " received: the view ends." << std::endl;
  return kOk;
}

// target names what a failure reaches from the point where the actor is
// asked.
int message(const ActorDirectory& directory, const Options& options, std::string& target) {
  const std::string& uan = options.arguments[0];
  const std::string& text = options.arguments[1];
  Messenger_var actor = directory.messenger(uan);
  target = "the actor " + uan;
  if (CORBA::is_nil(actor.in())) {
    std::cerr << "tavrinctl: what is bound under " << uan << " is not an actor" << std::endl;
    return kFailure;
  }
  // As a platform does: the actor's platform must hold the certificate.
  const PeerIdentity::Receiver expected(uan);
  if (options.command == "send") {
    // The tool plays no role, so the tag names none. It waits to learn what
    // became of the message, where the platform can say (one that predates
    // checked_message takes it one-way, and says nothing).
    const std::string tagged = Events::tagged("", text);
    std::string outcome;
    try {
      CORBA::String_var said = actor->checked_message(uan.c_str(), options.sender.c_str(), tagged.c_str());
      outcome = said.in();
    } catch (const CORBA::BAD_OPERATION&) {
      actor->asynchronous_message(uan.c_str(), options.sender.c_str(), tagged.c_str());
    }
    if (!outcome.empty()) {
      std::cerr << "tavrinctl: send: the message to " << uan << " is " << outcome << std::endl;
      return outcome.rfind("refused", 0) == 0 ? kRefused : kFailure;
    }
  } else {
    CORBA::String_var answer = actor->synchronous_message(uan.c_str(), options.sender.c_str(), text.c_str());
    std::cout << answer.in() << std::endl;
  }
  return kOk;
}

std::string describeNamingService(const Options& options) {
  return PropertyReader::describeNamingService(options.namingService, options.namingServiceFrom);
}

int run(const Options& options) {
  // Before the ORB makes its threads, so that only the main thread takes them.
  if (options.command == "web") ShutdownSignals::block();
  NamingPath::useContext(options.context);
  const std::string reference = PropertyReader::assignedNamingService(options.namingService);
  // The tool is no platform: its certificate may name anything, and it may
  // send as an actor only of the platform its certificate names.
  const std::string tlsFault = TlsOptions::enable(options.tls, "", reference);
  if (!tlsFault.empty()) {
    std::cerr << "tavrinctl: " << tlsFault << std::endl;
    return kConfig;
  }
  CORBA::ORB_var orb = OrbOptions::initialise("tavrinctl", reference, options.timeoutMs, kMaxMessageBytes);
  omniORB::setClientConnectTimeout(static_cast<CORBA::ULong>(options.timeoutMs));
  int status = kFailure;
  // What a failure is reported of: the Naming Service, then the actor.
  std::string target = describeNamingService(options);
  try {
    CORBA::Object_var naming = orb->resolve_initial_references("NameService");
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(naming.in());
    if (CORBA::is_nil(root.in())) {
      std::cerr << "tavrinctl: " << options.namingService << " is not a naming context" << std::endl;
    } else {
      const ActorDirectory directory(root.in());
      if (options.command == "list")
        status = list(directory, options.timeoutMs);
      else if (options.command == "prune")
        status = prune(directory, options.timeoutMs);
      else if (options.command == "status")
        status = showStatus(directory, options);
      else if (options.command == "create")
        status = create(directory, options, target);
      else if (options.command == "web")
        status = serveWeb(directory, options);
      else
        status = message(directory, options, target);
    }
  } catch (const CosNaming::NamingContext::NotFound&) {
    std::cerr << "tavrinctl: no actor is bound under " << options.arguments.at(0) << " in the context "
              << NamingPath::context() << std::endl;
    status = kNotBound;
  } catch (const CORBA::Exception& exception) {
    const bool unreachable = CorbaError::isUnanswered(exception);
    std::cerr << "tavrinctl: " << options.command << " failed: " << target
              << (unreachable ? " cannot be reached, or did not answer in time: " : " failed: ")
              << CorbaError::describe(exception) << std::endl;
    status = unreachable ? kUnreachable : kFailure;
  }
  orb->destroy();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  const int parsed = parse(argc, argv, options);
  if (parsed >= 0) return parsed;
  try {
    return run(options);
  } catch (const CORBA::Exception& exception) {
    std::cerr << "tavrinctl: the ORB cannot start with " << describeNamingService(options) << ": "
              << CorbaError::describe(exception) << std::endl;
    return kFailure;
  }
}
