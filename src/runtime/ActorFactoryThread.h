#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <condition_variable>
#include <mutex>
#include <string>

namespace tavrin {

// Brings the platform's CORBA side up on a thread of its own: the ORB, the
// root POA, the root naming context, the deployment's naming context
// (NamingPath::context()) and the pool of ORB threads (ORBThreadPool, private
// to this unit).
class ActorFactoryThread {
public:
  ActorFactoryThread() = default;
  ~ActorFactoryThread() = default;

  // Returns only on failure or after the ORB has shut down.
  void run();

  bool isDone();
  void setDone(bool value);
  // Blocks until the ORB is ready (true) or its start has failed (false).
  bool waitUntilSettled();
  // After a failed start: what was tried and how it failed, such as "the
  // Naming Service <address> (from <where>) cannot be reached: <exception>".
  std::string whyNotStarted();

  CORBA::ORB_ptr getORB() { return CORBA::ORB::_duplicate(orb.in()); }
  PortableServer::POA_ptr getPOA() { return PortableServer::POA::_duplicate(poa.in()); }
  CosNaming::NamingContext_ptr getNameService() {
    return CosNaming::NamingContext::_duplicate(namingRoot.in());
  }

private:
  void ensureDeploymentContext();
  void setFailed(const std::string& why);
  // What a failure to open the ORB's endpoints is said as, naming the
  // endpoint where the environment sets it.
  static std::string endpointFailure();

  // done, failed and failure are guarded by pDoneMutex; doneChanged wakes the
  // factory waiting for either.
  volatile bool done = false;
  bool failed = false;
  std::string failure;
  std::mutex pDoneMutex;
  std::condition_variable doneChanged;
  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  CosNaming::NamingContext_var namingRoot;
};

}  // namespace tavrin
