#pragma once

#include <omniORB4/CORBA.h>

#include <array>
#include <string>
#include <vector>

namespace tavrin {

// Brings up (or returns) the process's one ORB, tuned for the platform's call
// pattern, from an argument vector that names the Naming Service. The
// platform and the benchmarks' bare-ORB reference start their ORBs here.
class OrbOptions {
public:
  // ORB parameters for the platform's call pattern, in the form of ORB_init's
  // options array (name and value pairs, ended by a pair of nulls). The
  // benchmarks' bare-ORB reference runs with the same table. An ORB<name>
  // environment variable overrides its row (omniORB ranks the array above
  // the environment, so the row is left out).
  static constexpr const char* kTuning[][2] = {
      // Connections per peer: nested synchronous chains between two platforms
      // and a hundred concurrent pairs each need a connection of their own.
      {"maxGIOPConnectionPerServer", "128"},
      // Idle connections are closed, so a peer that opens connections and
      // sends nothing cannot hold the descriptors for good. The side that
      // opened a connection closes it first (after 20 s idle), as its own
      // oneways cannot race that close; the side that accepted it closes it
      // after 30 s, which only a peer idle for longer than a platform ever is
      // meets: a oneway of its own sent as that close goes out fails with
      // COMM_FAILURE at its end, it is not lost unseen.
      {"outConScanPeriod", "20"},
      {"inConScanPeriod", "30"},
      {"scanGranularity", "5"},
      // A request whose end does not come within 30 s costs its connection,
      // not a thread for as long as the peer likes (a 64 MiB message at 2 MiB/s
      // fits).
      {"serverCallTimeOutPeriod", "30000"},
      // Requests are served by a pool of at most 256 threads, whatever the
      // number of connections: a read that takes in several queued requests
      // hands the others to threads of the pool, not to new threads, and a
      // flood of connections costs bounded threads. The pool is larger than
      // the connections one platform opens to another (above), so the nested
      // synchronous calls of one platform, each blocking a thread, cannot
      // exhaust it.
      {"threadPerConnectionPolicy", "0"},
      {"maxServerThreadPoolSize", "256"},
      {nullptr, nullptr},
  };

  // The argument vector is programName, "-ORBInitRef" and namingService (as
  // "NameService=<object URL>"); it stays allocated for the life of the
  // process. Remote calls wait at most callTimeoutMs (0 for ever); the ORB
  // sends and receives no GIOP message over maxMessageBytes, and refuses a
  // larger request from its header, before reading it.
  static CORBA::ORB_ptr initialise(const char* programName, const std::string& namingService,
                                   int callTimeoutMs, int maxMessageBytes);
  // The ORB with omniORB's own defaults (no tuning table, no call timeout),
  // the same endpoints and code set: the benchmarks' bare reference.
  static CORBA::ORB_ptr initialiseWithDefaults(const char* programName, const std::string& namingService);

  // Before initialise: the ORB listens on a Unix domain socket beside its
  // TCP endpoint and publishes both, so peers on the same host connect
  // through the socket (omniORB prefers a same-host unix profile) and others
  // through TCP. The socket is kUnixSocketMode, in the user's runtime
  // directory's kUnixSocketRuntimeSubdirectory where the system provides one
  // (XDG_RUNTIME_DIR), in kUnixSocketDirectory otherwise; socket files left
  // by processes that are gone are removed first. The directory is made 0700
  // when missing, and used only when it is a directory, not a link, of this
  // user's own and of mode 0700: otherwise nothing listens, and the result
  // says what is wrong and what to do ("" when the socket is set).
  static std::string listenOnUnixSocket();
  // The socket file of this process, removed; nothing when there is none.
  static void removeUnixSocket();

  // The native code set of string in every program of the project: text is
  // UTF-8 inside, so characters, not bytes, cross to and from peers of any
  // code set (the ORB converts for a peer that negotiates another).
  static constexpr const char* kNativeCharCodeSet = "UTF-8";

  // "%u" stands for the user name, as in omniORB's own default.
  static constexpr const char* kUnixSocketDirectory = "/tmp/tavrin-%u";
  static constexpr const char* kUnixSocketRuntimeSubdirectory = "/tavrin";
  static constexpr const char* kUnixSocketMode = "0600";

private:
  using Option = std::array<const char*, 2>;
  // ORB_init with options, the endpoints appended.
  static CORBA::ORB_ptr start(const char* programName, const std::string& namingService,
                              std::vector<Option> options);
};

}  // namespace tavrin
