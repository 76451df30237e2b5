#pragma once

#include <omniORB4/CORBA.h>

// Brings up (or returns) the process's one ORB, tuned for the platform's call
// pattern, from an argument vector that names the Naming Service.
class OrbOptions {
public:
  // Connections per peer: nested synchronous chains between two platforms and
  // a hundred concurrent pairs each need a connection of their own.
  static constexpr const char* kMaxConnectionsPerServer = "128";

  static CORBA::ORB_ptr initialise(int& argc, char** argv);
};
