#pragma once

#include <omniORB4/CORBA.h>

#include <string>

// Brings up (or returns) the process's one ORB, tuned for the platform's call
// pattern, from an argument vector that names the Naming Service. The
// platform and the benchmarks' bare-ORB reference start their ORBs here.
class OrbOptions {
public:
  // ORB parameters for the platform's call pattern, in the form of ORB_init's
  // options array (name and value pairs, ended by a pair of nulls). The
  // benchmarks' bare-ORB reference runs with the same table.
  static constexpr const char* kTuning[][2] = {
      // Connections per peer: nested synchronous chains between two platforms
      // and a hundred concurrent pairs each need a connection of their own.
      {"maxGIOPConnectionPerServer", "128"},
      // Idle connections stay open: closing them can lose a racing oneway.
      {"outConScanPeriod", "0"},
      {"inConScanPeriod", "0"},
      {nullptr, nullptr},
  };

  // The argument vector is programName, "-ORBInitRef" and namingService (as
  // "NameService=<object URL>"); it stays allocated for the life of the
  // process. Remote calls wait at most callTimeoutMs (0 for ever); the ORB
  // sends and receives no GIOP message over maxMessageBytes, and refuses a
  // larger request from its header, before reading it.
  static CORBA::ORB_ptr initialise(const char* programName, const std::string& namingService,
                                   int callTimeoutMs, int maxMessageBytes);
};
