/*
 * Starts the ORB in stages on the thread that calls run, then serves requests until the ORB shuts
 * down. run fills in the ORB, POA and naming references before setDone, while a CORBA exception
 * leads to setFailed with the stage it hit. Another thread blocks in waitUntilSettled for either
 * result and must read the references or whyNotStarted only afterwards, as the mutex then also
 * orders its view of the unguarded references.
 */
#include "ActorFactoryThread.h"

#include <ace/Task.h>

#include <cstdlib>

#include "CorbaError.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PlatformSettings.h"

namespace tavrin {

namespace {

// The threads that keep the ORB's event loop running; every incoming request
// is dispatched on one of them.
class ORBThreadPool : public ACE_Task_Base {
public:
  static constexpr int kThreads = 10;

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
  const std::string naming = PlatformSettings::configuration().describeNamingService();
  // What the start is doing, for the line that says why it failed.
  std::string step = "the ORB cannot be initialised with " + naming;
  try {
    const std::string namingService = OrvelPlatform::Instance()->getNamingService();
    const int callTimeoutMs = OrvelPlatform::Instance()->getCallTimeoutMs();
    orb = OrbOptions::initialise("OrvelPlatform.exe", namingService, callTimeoutMs,
                                 PlatformSettings::configuration().getMaxMessageBytes());
    Output::line("ORB initialized.");

    // step is set ahead of the calls it describes, because the handler below puts it in front of
    // the exception text.
    step = endpointFailure();
    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(poaObject.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    Output::line("POA activated.");

    step = naming + " cannot be reached";
    CORBA::Object_var namingObject = orb->resolve_initial_references("NameService");
    namingRoot = CosNaming::NamingContext::_narrow(namingObject.in());
    if (CORBA::is_nil(namingRoot.in())) {
      step = naming + " is not a naming context";
      // A nil result from _narrow raises nothing itself, so this throw sends it through the same
      // failure report.
      throw CORBA::OBJECT_NOT_EXIST();
    }
    Output::line("Name Service found.");

    step = "the naming context \"" + NamingPath::context() + "\" cannot be found or made in " + naming;
    ensureDeploymentContext();

    ORBThreadPool pool(orb.in());
    if (pool.activate(THR_NEW_LWP | THR_JOINABLE, ORBThreadPool::kThreads) != 0)
      Output::error("Failed to activate " + std::to_string(ORBThreadPool::kThreads) + " threads!");
    // The waiting factory takes the POA and the naming root as soon as it wakes, so this comes
    // after both are set and the deployment's context exists.
    setDone(true);

    // Each svc returns when its orb->run does, so this blocks until shutdown and keeps pool alive
    // while its threads use it.
    pool.wait();
    orb->run();
    orb->destroy();
  } catch (const CORBA::Exception& exception) {
    Output::error("ActorFactoryThread CORBA Exception: " + CorbaError::describe(exception));
    // An exception after setDone(true) leaves done set, so waitUntilSettled still returns true.
    setFailed(step + ": " + CorbaError::describe(exception));
  }
}

std::string ActorFactoryThread::endpointFailure() {
  const char* endpoint = std::getenv("ORBendPoint");
  if (endpoint == nullptr) return "the ORB cannot listen on its endpoints";
  return "the ORB cannot listen on its endpoint " + Output::excerpt(endpoint) +
         " (from ORBendPoint; is its port taken?)";
}

void ActorFactoryThread::ensureDeploymentContext() {
  const CosNaming::Name name = NamingPath::of({NamingPath::context()});
  try {
    CORBA::Object_var context = namingRoot->resolve(name);
    Output::line("Naming context detected.");
  } catch (const CosNaming::NamingContext::NotFound&) {
    // Only a name that is not found leads here; other CORBA exceptions from resolve pass to run
    // and fail the start.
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

void ActorFactoryThread::setFailed(const std::string& why) {
  {
    std::lock_guard<std::mutex> guard(pDoneMutex);
    failed = true;
    failure = why;
  }
  doneChanged.notify_all();
}

bool ActorFactoryThread::waitUntilSettled() {
  std::unique_lock<std::mutex> guard(pDoneMutex);
  // The predicate lets a caller through at once when the start settled before the wait, and sends
  // a spurious wake-up back to waiting.
  doneChanged.wait(guard, [this] { return done || failed; });
  return done;
}

std::string ActorFactoryThread::whyNotStarted() {
  std::lock_guard<std::mutex> guard(pDoneMutex);
  return failure;
}

}  // namespace tavrin
