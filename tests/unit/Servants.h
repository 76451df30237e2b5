#pragma once

// Real Messenger objects inside the test process: servants activated in the
// root POA of the process's one ORB (the one the message manager uses), so
// calls through their references reach them.

#include <omniORB4/CORBA.h>

#include "MessengerC.h"

namespace unit {

// The process's one ORB, kept for the life of the process as the platform
// keeps its own.
inline CORBA::ORB_ptr orb() {
  static CORBA::ORB_ptr const theOrb = [] {
    static char program[] = "unit_tests";
    char* argv[] = {program, nullptr};
    int argc = 1;
    return CORBA::ORB_init(argc, argv, "omniORB4");
  }();
  return theOrb;
}

// The root POA, with its manager active.
inline PortableServer::POA_ptr rootPoa() {
  static PortableServer::POA_ptr const poa = [] {
    CORBA::Object_var object = orb()->resolve_initial_references("RootPOA");
    PortableServer::POA_ptr root = PortableServer::POA::_narrow(object.in());
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    return root;
  }();
  return poa;
}

// A reference to servant, activated in the root POA. The servant must live as
// long as the process, as the factory's do.
inline Messenger_var activate(PortableServer::ServantBase* servant) {
  CORBA::Object_var object = rootPoa()->servant_to_reference(servant);
  return Messenger::_narrow(object.in());
}

}  // namespace unit
