#include "ActorFactoryThread.h"

#include "ActorFactory.h"
#include "CorbaError.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "Output.h"

int ORBThreadPool::svc() {
  orb->run();
  return 0;
}

void ActorFactoryThread::run() {
  try {
    orb = OrbOptions::initialise("OrvelPlatform.exe");
    Output::line("ORB initialized.");

    CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(poaObject.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    Output::line("POA activated.");

    CORBA::Object_var namingObject = orb->resolve_initial_references("NameService");
    namingRoot = CosNaming::NamingContext::_narrow(namingObject.in());
    if (CORBA::is_nil(namingRoot.in())) throw CORBA::OBJECT_NOT_EXIST();
    Output::line("Name Service found.");

    ensureExampleContext();

    ORBThreadPool pool(orb.in());
    if (pool.activate(THR_NEW_LWP | THR_JOINABLE, ORBThreadPool::kThreads) != 0)
      Output::error("Failed to activate " + std::to_string(ORBThreadPool::kThreads) + " threads!");
    setDone(true);

    pool.wait();
    orb->run();
    orb->destroy();
  } catch (const CORBA::Exception& exception) {
    Output::error("ActorFactoryThread CORBA Exception: " + CorbaError::describe(exception));
    setFailed();
  }
}

void ActorFactoryThread::ensureExampleContext() {
  const CosNaming::Name name = NamingPath::of({ActorFactory::kContext});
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
  doneChanged.wait(guard, [this] { return done || failed; });
  return done;
}
