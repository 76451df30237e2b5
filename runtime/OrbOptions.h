#pragma once

#include <omniORB4/CORBA.h>

// Brings up (or returns) the process's one ORB, tuned for the platform's call
// pattern, from an argument vector that names the Naming Service.
class OrbOptions {
public:
  // Connections per peer: nested synchronous chains between two platforms and
  // a hundred concurrent pairs each need a connection of their own.
  static constexpr const char* kMaxConnectionsPerServer = "128";

  // The argument vector is programName, "-ORBInitRef" and the configured
  // Naming Service reference; it stays allocated for the life of the process.
  static CORBA::ORB_ptr initialise(const char* programName);
};
