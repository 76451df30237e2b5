/*
 * Brings the ORB up and then keeps it serving. run() readies the ORB, the root POA and the naming
 * context before it starts the pool, and stays inside while requests are served. Other threads
 * block in waitUntilSettled() until run() reports success or a CORBA failure through two flags
 * guarded by pDoneMutex.
 */
#include "ActorFactoryThread.h"

#include <ace/Task.h>

#include "CorbaError.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Output.h"

namespace {

// The threads that keep the ORB's event loop running; every incoming request
// is dispatched on one of them.
class ORBThreadPool : public ACE_Task_Base {
public:
  static constexpr int kThreads = 10;

  // The _var releases one count when the pool goes, so it takes its own and leaves the caller's
  // alone.
  explicit ORBThreadPool(CORBA::ORB_ptr orb) : orb(CORBA::ORB::_duplicate(orb)) {}
  ~ORBThreadPool() override = default;

  int svc() override {
    orb->run();
    return 0;
  }

private:
  CORBA::ORB_var orb;
};

}  // namespace

void ActorFactoryThread::run() {
  try {
    const std::string namingService = OrvelPlatform::Instance()->getNamingService();
    const int callTimeoutMs = OrvelPlatform::Instance()->getCallTimeoutMs();
    orb = OrbOptions::initialise("OrvelPlatform.exe", namingService, callTimeoutMs,
                                 OrvelPlatform::configuration().getMaxMessageBytes());
    Output::line("ORB initialized.");

    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(poaObject.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    // A POA manager starts out holding requests; they are dispatched only once it is active.
    manager->activate();
    Output::line("POA activated.");

    CORBA::Object_var namingObject = orb->resolve_initial_references("NameService");
    namingRoot = CosNaming::NamingContext::_narrow(namingObject.in());
    // _narrow() gives nil for an object of another type; throwing takes the failure path below,
    // which releases the waiters.
    if (CORBA::is_nil(namingRoot.in())) throw CORBA::OBJECT_NOT_EXIST();
    Output::line("Name Service found.");

    ensureDeploymentContext();

    ORBThreadPool pool(orb.in());
    if (pool.activate(THR_NEW_LWP | THR_JOINABLE, ORBThreadPool::kThreads) != 0)
      Output::error("Failed to activate " + std::to_string(ORBThreadPool::kThreads) + " threads!");
    // Waiters go on only from here, when orb, poa and namingRoot are set and the context exists.
    setDone(true);

    // Keeps the local pool alive until its threads have left svc().
    pool.wait();
    orb->run();
    orb->destroy();
  } catch (const CORBA::Exception& exception) {
    Output::error("ActorFactoryThread CORBA Exception: " + CorbaError::describe(exception));
    setFailed();
  }
}

void ActorFactoryThread::ensureDeploymentContext() {
  const CosNaming::Name name = NamingPath::of({NamingPath::context()});
  try {
    CORBA::Object_var context = namingRoot->resolve(name);
    Output::line("Naming context detected.");
  } catch (const CosNaming::NamingContext::NotFound&) {
    try {
      CosNaming::NamingContext_var context = namingRoot->bind_new_context(name);
      Output::line("Naming context created.");
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
      // Another platform created it between our resolve and our bind.
      Output::line("Naming context detected.");
    }
  }
}

bool ActorFactoryThread::isDone() {
  std::lock_guard<std::mutex> guard(pDoneMutex);
  return done;
}

void ActorFactoryThread::setDone(bool value) {
  {
    std::lock_guard<std::mutex> guard(pDoneMutex);
    done = value;
  }
  doneChanged.notify_all();
}

void ActorFactoryThread::setFailed() {
  {
    std::lock_guard<std::mutex> guard(pDoneMutex);
    failed = true;
  }
  doneChanged.notify_all();
}

bool ActorFactoryThread::waitUntilSettled() {
  std::unique_lock<std::mutex> guard(pDoneMutex);
  // The flags are tested under the lock before sleeping, so a result set before this call is not
  // missed; false means start-up failed.
  doneChanged.wait(guard, [this] { return done || failed; });
  return done;
}
