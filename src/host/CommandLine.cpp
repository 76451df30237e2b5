/*
 * Turns argv and one environment variable into the values the accessors return, and holds the help
 * and version texts. The constructor does all the parsing in a fixed order: options first, then
 * one optional file name, then the variable as a fallback for the Naming Service. The first wrong
 * argument goes through refuse(), which sets usageError, and the constructor reads nothing
 * further. Ask wrong() before the other accessors, since after an error they hold only what was
 * read up to it.
 */
#include "CommandLine.h"

#include <getopt.h>

#include <cstdlib>

#include "Output.h"

namespace tavrin {

#ifndef TAVRIN_VERSION
#error "TAVRIN_VERSION is defined by the build, from the CMake project's version"
#endif

namespace {

// Starts above any character value, so that these codes cannot collide in the switch with 'h', 'V'
// or 'n', nor with the ':' and '?' that getopt_long returns for errors.
enum LongOnly { kCheckConfig = 256, kNoConsole, kStampLines, kMetrics, kNoProgressLines };

// With a null third field getopt_long returns the fourth, which the constructor switches on. An
// option with a short form needs the same letter here and in the ":hVn:" string. The row of zeros
// ends the table and has to stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"check-config", no_argument, nullptr, kCheckConfig},
    {"no-console", no_argument, nullptr, kNoConsole},
    {"stamp-lines", no_argument, nullptr, kStampLines},
    {"no-progress-lines", no_argument, nullptr, kNoProgressLines},
    {"naming-service", required_argument, nullptr, 'n'},
    {"metrics", required_argument, nullptr, kMetrics},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

CommandLine::CommandLine(int argc, char* argv[]) {
  // The messages are the program's own, so getopt prints none; the leading
  // ":" makes a missing value ':' instead of '?'.
  opterr = 0;
  // getopt keeps its place in a global, which an earlier parse in this process would have moved; 1
  // is the first argument after the program's name.
  optind = 1;
  int choice = 0;
  // usageError is tested before getopt_long is called again, so a command line with several wrong
  // options is refused once, for the first of them.
  while (!usageError && (choice = getopt_long(argc, argv, ":hVn:", kOptions, nullptr)) != -1) {
    // When a value is missing, getopt has just stepped past the option that lacks it: for "tavrin
    // -n" optind is 2 and this is "-n", which the ':' case quotes.
    const std::string given = argv[optind - 1];
    switch (choice) {
      case 'h':
        wantsHelp = true;
        break;
      case 'V':
        wantsVersion = true;
        break;
      case kCheckConfig:
        wantsCheck = true;
        break;
      case kNoConsole:
        withoutConsole = true;
        break;
      case kStampLines:
        wantsStamps = true;
        break;
      case kNoProgressLines:
        withoutProgress = true;
        break;
      case 'n':
        // "--naming-service=" arrives as an empty optarg. It is refused because an empty reference
        // is how namingService() says that none was given.
        if (*optarg == '\0') {
          refuse("the option --naming-service needs a value, not an empty one");
          break;
        }
        namingServiceReference = optarg;
        // Besides naming the source, a non-empty origin is what keeps the environment variable
        // from replacing the option's value below. A repeated option overwrites both, so the last
        // one counts.
        namingServiceFrom = "--naming-service";
        break;
      case kMetrics:
        if (*optarg == '\0') {
          refuse("the option --metrics needs an address, not an empty one");
          break;
        }
        // Kept as typed; the form of the address is checked later, in ConfigurationCheck::load.
        metricsAddress = optarg;
        break;
      case ':':
        refuse("the option " + given + " needs a value");
        break;
      default: {
        // A long option names itself; a short one may stand inside a cluster.
        const bool isLong = given.compare(0, 2, "--") == 0;
        refuse("unknown option " + (isLong ? given : std::string("-") + static_cast<char>(optopt)));
        break;
      }
    }
  }
  if (usageError) return;
  // optind now stands at the first argument that is no option. For "tavrin a.txt b.txt" this takes
  // a.txt and the next test refuses b.txt; with no argument left, fileName keeps its default.
  if (optind < argc) fileName = argv[optind++];
  if (optind < argc) {
    refuse("one properties file at most: \"" + Output::excerpt(argv[optind]) + "\" is one too many");
    return;
  }
  // A variable that is set but empty counts as not set.
  const char* fromEnvironment = std::getenv(kNamingServiceVariable);
  if (namingServiceFrom.empty() && fromEnvironment != nullptr && *fromEnvironment != '\0') {
    namingServiceReference = fromEnvironment;
    namingServiceFrom = kNamingServiceVariable;
  }
}

// Only records and reports the error; the caller has to leave its switch or return by itself.
void CommandLine::refuse(const std::string& why) {
  usageError = true;
  Output::error("tavrin: " + Output::excerpt(why));
  Output::error("Usage: tavrin [options] [PROPERTIES_FILE]; try \"tavrin --help\".");
}

std::string CommandLine::versionLine() { return std::string("tavrin ") + TAVRIN_VERSION; }

// All of this is plain text, tied to nothing: a change to kOptions, kDefaultPropertiesFile, the
// console's commands or the exit statuses has to be repeated here by hand.
std::string CommandLine::usage() {
  return "Usage: tavrin [options] [PROPERTIES_FILE]\n"
         "Runs one platform of actors as PROPERTIES_FILE (default: properties.txt in the\n"
         "working directory) configures it, then serves the operator console on standard\n"
         "input: \"create TYPE\", \"send UAN MESSAGE\", \"show\", \"help\", \"exit\".\n"
         "\n"
         "Options:\n"
         "  -h, --help                 write this help and exit\n"
         "  -V, --version              write the version and exit\n"
         "      --check-config         read and check PROPERTIES_FILE, write the settings in\n"
         "                             effect and exit, without starting the platform:\n"
         "                             status 0 when a platform can start from them and\n"
         "                             every actor type they list is known\n"
         "      --no-console           read no standard input; serve until SIGTERM or SIGINT\n"
         "      --stamp-lines          start every line with the time (UTC), a level (INFO,\n"
         "                             WARN, ERROR) and the platform's name, as the file's\n"
         "                             STAMP_LINES YES does (progress lines: DEBUG)\n"
         "      --no-progress-lines    leave out the lines written for every message on its\n"
         "                             way and every step of a propagation, as the file's\n"
         "                             PROGRESS_LINES NO does; errors, warnings, refusals,\n"
         "                             dead letters, start-up and operator lines stay\n"
         "  -n, --naming-service REF   the Naming Service, as an object URL or IOR (such as\n"
         "                             corbaloc::127.0.0.1:2809/NameService), with or\n"
         "                             without \"NameService=\" in front; wins over\n"
         "                             TAVRIN_NAMING_SERVICE and the file's NAMING_SERVICE\n"
         "      --metrics HOST:PORT    serve Prometheus metrics at http://HOST:PORT/metrics;\n"
         "                             port 0 takes a free one (the line \"Metrics served at\n"
         "                             ...\" names it); wins over the file's METRICS_ADDRESS\n"
         "\n"
         "Environment:\n"
         "  TAVRIN_NAMING_SERVICE      as --naming-service, which wins over it\n"
         "  ORB<parameter>             omniORB's own settings, such as\n"
         "                             ORBendPoint=giop:tcp:127.0.0.1:\n"
         "\n"
         "SIGTERM and SIGINT end the platform as \"exit\" does: its actors leave their\n"
         "roles and its status is withdrawn; the actors' bindings stay.\n"
         "\n"
         "Exit status:\n"
         "   0  ended by \"exit\", the end of input, SIGTERM or SIGINT; --help, --version;\n"
         "      --check-config on settings that can start a platform\n"
         "   1  the ORB or the Naming Service could not be brought up\n"
         "  64  a wrong command line\n"
         "  66  the properties file cannot be read\n"
         "  69  a platform of the same name answers in the Naming Service\n"
         "  78  the settings cannot start a platform; --check-config: or they name an\n"
         "      actor type that no platform knows\n";
}

}  // namespace tavrin
