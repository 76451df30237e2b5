#include "ActorFactory.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "Actor.h"
#include "ActorFactoryThread.h"
#include "ActorTypes.h"
#include "BindingKeeper.h"
#include "CorbaError.h"
#include "ExitStatus.h"
#include "MadeOnce.h"
#include "Messenger_i.h"
#include "NamingPath.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "PlatformSettings.h"
#include "Predecessor.h"
#include "UANManager.h"

namespace tavrin {

std::atomic<ActorFactory*> ActorFactory::pinstance{nullptr};

ActorFactory* ActorFactory::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new ActorFactory; });
}

ActorFactory::ActorFactory()
    : orbThread(PlatformSettings::isInProcess() ? nullptr : new ActorFactoryThread), actorFactoryThread() {
  // In-process there is no ORB to host and no Naming Service to claim or
  // bind names in: the factory only makes and names actors.
  if (orbThread == nullptr) {
    Output::line("Actor factory created.");
    return;
  }
  const int error = pthread_create(&actorFactoryThread, nullptr, &ActorFactory::StartFactory, this);
  if (error != 0) {
    const std::string why =
        "no thread can be made for the actor factory (error " + std::to_string(error) + ").";
    Output::error(ExitStatus::kCannotStart + why);
    Output::writeNow();
    throw StartFailure(ExitStatus::kOrbDown, why);
  }
  Output::write("\n Thread created");
  if (!orbThread->waitUntilSettled()) {
    Output::error(ExitStatus::kCannotStart + orbThread->whyNotStarted() + ".");
    Output::writeNow();
    throw StartFailure(ExitStatus::kOrbDown, orbThread->whyNotStarted());
  }
  poa = orbThread->getPOA();
  namingRoot1 = orbThread->getNameService();
  claims = new NameClaims(namingRoot1.in(), poa.in(), nameProbeTimeoutMs());
  keeper = new BindingKeeper(namingRoot1.in(), *claims);
  keeper->lookEvery(std::chrono::milliseconds(PlatformSettings::configuration().getCoordinationRetryMs()));
  claimStartupNames();
}

void ActorFactory::claimStartupNames() {
  const std::string platform = PlatformSettings::configuration().getPlatformName();
  const int mode = PlatformSettings::configuration().getMode();
  std::map<std::string, int> made;
  std::set<std::string> uans;
  for (const std::string& typeName : PlatformSettings::startupTypeNames()) {
    const ActorTypes::Type* type = ActorTypes::find(typeName);
    if (type == nullptr || type->simpleName || !type->isBoundIn(mode)) continue;
    uans.insert(UANManager::numberedName(typeName, platform, ++made[typeName]));
  }
  // A name the Naming Service did not answer for is left to the creation of
  // that actor, which reports it.
  const std::vector<std::string> names(uans.begin(), uans.end());
  const std::vector<NameClaims::Outcome> outcomes = claims->claimStartup(platform, names);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].won) endStart(takenNameText(outcomes[i].holder, names[i]));
    startupClaims.emplace(names[i], outcomes[i].holder);
  }
}

Predecessor ActorFactory::predecessorOf(const std::string& name, CosNaming::NamingContext_ptr root) {
  if (UANManager::Instance()->getLocalActor(name) != nullptr) return Predecessor::local();
  return Predecessor::ofBinding(name, root);
}

int ActorFactory::nameProbeTimeoutMs() {
  const int callTimeoutMs = PlatformSettings::configuration().getCallTimeoutMs();
  return callTimeoutMs > 0 ? std::min(callTimeoutMs, kNameProbeTimeoutMs) : kNameProbeTimeoutMs;
}

std::string ActorFactory::takenNameText(const Predecessor& predecessor, const std::string& uan) {
  return "the platform name \"" + PlatformSettings::configuration().getPlatformName() +
         "\" is taken: " + predecessor.standing(uan) + ".";
}

void ActorFactory::endStart(const std::string& taken) {
  Output::error(ExitStatus::kCannotStart + taken);
  Output::writeNow();
  claims->releaseAll();
  throw StartFailure(ExitStatus::kNameTaken, taken);
}

void* ActorFactory::StartFactory(void* aFThread) {
  ActorFactoryThread* orbThread = static_cast<ActorFactory*>(aFThread)->orbThread;
  orbThread->run();
  // run returns at once when the ORB cannot start, which the factory
  // reports; the factory was not created then.
  if (orbThread->waitUntilSettled()) Output::line("Actor factory created.");
  return nullptr;
}

ActorName ActorFactory::CreateActor(std::string actorName) {
  const ActorTypes::Type* type = ActorTypes::find(actorName);
  if (type == nullptr) {
    Output::error("Unknown actor type " + Output::excerpt(actorName));
    return ActorName::failed();
  }
  // The actor's name once it has one, for the report of a failure after it.
  std::string uan;
  try {
    const int mode = OrvelPlatform::Instance()->getMode();
    if (type->hasDeploymentWideName(mode) && !mayTakeName(*type)) return ActorName::failed();
    Actor* actor = type->make();
    actor->setHandlesOneAtATime(type->oneAtATime);
    const bool bound = type->isBoundIn(mode) && !PlatformSettings::isInProcess();
    const ActorName name = UANManager::Instance()->generateName(actorName, actor, type->simpleName);
    uan = name.uan;
    // Before the actor registers or joins anywhere under the name.
    if (bound && !type->simpleName && !mayTakePlatformName(name)) {
      UANManager::Instance()->forget(name);
      return ActorName::failed();
    }
    actor->setName(name);
    if (!bound) {
      Output::line(name.uan + " created locally.");
      return name;
    }
    bind(actor, name);
    Output::line(name.uan + " bound in Naming Service.");
    return name;
  } catch (const CORBA::Exception& exception) {
    Output::error("ActorFactory CORBA Exception: " + CorbaError::describe(exception));
    Output::error(notCreated(actorName, uan, exception));
    return ActorName::failed();
  } catch (const std::exception& exception) {
    // A type's own code (its constructor, setName) failed: the platform goes on.
    Output::error(Output::excerpt(actorName) +
                  " is not created: its code failed: " + Output::excerpt(exception.what()) + ".");
    return ActorName::failed();
  } catch (...) {
    Output::error(Output::excerpt(actorName) + " is not created: its code failed.");
    return ActorName::failed();
  }
}

std::string ActorFactory::notCreated(const std::string& typeName, const std::string& uan,
                                     const CORBA::Exception& exception) {
  const std::string why =
      CorbaError::isUnanswered(exception)
          ? PlatformSettings::configuration().describeNamingService() + " cannot be reached"
          : "the exception above stopped it";
  const std::string left = uan.empty() ? "" : "; " + uan + " stays on this platform, not bound";
  return Output::excerpt(typeName) + " is not created: " + why + left + ".";
}

bool ActorFactory::mayTakeName(const ActorTypes::Type& type) {
  const std::string& name = type.name;
  // A second coordinator is a fault of the platform's set-up. A role that
  // bears its name elsewhere is the one this platform's actors join and its
  // representatives register with, as they would from any other platform:
  // a deployment whose platforms all list their roles works as it should.
  const auto decline = [&](const Predecessor& holder) {
    if (type.binding == ActorTypes::Binding::OnePerDeployment)
      Output::error(holder.refusal(name));
    else
      Output::line(holder.kept(name));
  };
  if (UANManager::Instance()->getLocalActor(name) != nullptr) {
    decline(predecessorOf(name, namingRoot1.in()));
    return false;
  }
  if (claims == nullptr) return true;
  const NameClaims::Outcome outcome = claims->claim(name, NameClaims::Yields::OnlyWhenGone);
  if (!outcome.won) {
    decline(outcome.holder);
    // The actors made next (a coordinator representative, a role's members
    // and representatives) find it bound.
    if (outcome.holder.state() == Predecessor::State::Answers) claims->awaitHolder(name);
    return false;
  }
  if (outcome.holder.state() == Predecessor::State::Gone) Output::line(outcome.holder.takeover(name));
  return true;
}

bool ActorFactory::mayTakePlatformName(const ActorName& name) {
  // A name claimed before the start is not claimed twice.
  const auto claimed = startupClaims.find(name.uan);
  const NameClaims::Outcome outcome = claimed != startupClaims.end() && PlatformSettings::isStartingUp()
                                          ? NameClaims::Outcome{true, claimed->second}
                                          : claims->claim(name.uan, NameClaims::Yields::UnlessItAnswers);
  if (outcome.won) {
    const std::string takeover = outcome.holder.takeover(name.uan);
    if (!takeover.empty()) Output::line(takeover);
    return true;
  }
  // At start-up this is a platform of the same name that came up meanwhile.
  if (PlatformSettings::isStartingUp()) endStart(takenNameText(outcome.holder, name.uan));
  Output::error(name.uan + " is not created: " + takenNameText(outcome.holder, name.uan));
  return false;
}

void ActorFactory::bind(Actor* actor, const ActorName& name) {
  Output::write("\n binding remotely");
  Messenger_i* servant = new Messenger_i(actor);
  Output::write("\n servant");
  Output::write("\n after servant");
  CORBA::Object_var reference = poa->servant_to_reference(servant);
  Output::write("\n Exception");
  Output::write("\n object var");

  const CosNaming::Name path = NamingPath::bindingName(name.uan);
  // Once bound the actor can be reached: what led here is out first.
  Output::writeNow();
  CorbaError::retryOnceIfUnreachable([&] { namingRoot1->rebind(path, reference.in()); });
  keeper->keep(path, reference.in(), name.uan, name.uan, true);
}

void ActorFactory::stopKeepingBindings() {
  ActorFactory* factory = pinstance.load(std::memory_order_acquire);
  if (factory != nullptr && factory->keeper != nullptr) factory->keeper->stop();
}

void ActorFactory::keepBound(const CosNaming::Name& name, CORBA::Object_ptr object, const std::string& what,
                             bool bound) {
  if (keeper != nullptr) keeper->keep(name, object, what, "", bound);
}

void ActorFactory::listActors(std::vector<ActorName>& data) { UANManager::Instance()->getActorNames(data); }

}  // namespace tavrin
