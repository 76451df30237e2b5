#include "ActorTypes.h"

#include "ConcurrentPing.h"
#include "ConcurrentPong.h"
#include "Coordinator.h"
#include "CRFDM.h"
#include "HelloWorldPrinter.h"
#include "HelloWorldPrinterRRFDM.h"
#include "HelloWorldPrinterRole.h"
#include "HelloWorldSender.h"
#include "HelloWorldSenderType1RRFDM.h"
#include "HelloWorldSenderType1Role.h"
#include "HelloWorldSenderType2RRFDM.h"
#include "HelloWorldSenderType2Role.h"
#include "PingActor.h"
#include "PlainRole.h"
#include "PongActor.h"
#include "RRFDM.h"
#include "TallyActor.h"
#include "TallyRole.h"

namespace {

template <typename T>
Actor* make() {
  return new T;
}

template <const char* OwnerRole>
Actor* makeRepresentative() {
  return new RRFDM(OwnerRole);
}

constexpr char kPingRole[] = "PingRole";
constexpr char kPongRole[] = "PongRole";
constexpr char kTallyRole[] = "TallyRole";

using Binding = ActorTypes::Binding;

}  // namespace

// The built-in types. A type of an application is registered by its plugin
// instead (docs/writing-actors.md); the rows here are the platform's own.
const std::vector<ActorTypes::Type>& ActorTypes::builtIn() {
  static const std::vector<Type> kTypes = {
    {"PingActor", &make<PingActor>, false, Binding::Always},
    {"PongActor", &make<PongActor>, false, Binding::Always},
    {"ConcurrentPing", &make<ConcurrentPing>, false, Binding::Always},
    {"ConcurrentPong", &make<ConcurrentPong>, false, Binding::Always},
    {"Coordinator", &make<Coordinator>, true, Binding::OnePerDeployment},
    {"CRFDM", &make<CRFDM>, false, Binding::Always},
    {"HelloWorldPrinter", &make<HelloWorldPrinter>, false, Binding::Always},
    {"HelloWorldSender", &make<HelloWorldSender>, false, Binding::Always},
    {"HelloWorldSenderType1Role", &make<HelloWorldSenderType1Role>, true, Binding::Always},
    {"HelloWorldSenderType2Role", &make<HelloWorldSenderType2Role>, true, Binding::Always},
    {"HelloWorldPrinterRole", &make<HelloWorldPrinterRole>, true, Binding::Always},
    {"HelloWorldSenderType1RRFDM", &make<HelloWorldSenderType1RRFDM>, true, Binding::OutsideFDM},
    {"HelloWorldSenderType2RRFDM", &make<HelloWorldSenderType2RRFDM>, true, Binding::OutsideFDM},
    {"HelloWorldPrinterRRFDM", &make<HelloWorldPrinterRRFDM>, true, Binding::OutsideFDM},
    {"PingRoleRRFDM", &makeRepresentative<kPingRole>, true, Binding::OutsideFDM},
    {"PongRoleRRFDM", &makeRepresentative<kPongRole>, true, Binding::OutsideFDM},
    // The ping and pong roles, and the representatives under the names the
    // facade derives for them in mode FDM.
    {"PingRole", &make<PlainRole>, true, Binding::Always},
    {"PongRole", &make<PlainRole>, true, Binding::Always},
    {"PingRRFDM", &makeRepresentative<kPingRole>, true, Binding::OutsideFDM},
    {"PongRRFDM", &makeRepresentative<kPongRole>, true, Binding::OutsideFDM},
    // A small built-in example: an actor that counts, its role, and the
    // role's representative under the name the facade derives in mode FDM.
    {"TallyActor", &make<TallyActor>, false, Binding::Always},
    {"TallyRole", &make<TallyRole>, true, Binding::Always},
    {"TallyRRFDM", &makeRepresentative<kTallyRole>, true, Binding::OutsideFDM},
  };
  return kTypes;
}
