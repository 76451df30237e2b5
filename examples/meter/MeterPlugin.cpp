#include "MeterPlugin.h"

#include "MeterActor.h"
#include "MeterRRFDM.h"
#include "MeterRole.h"

using namespace tavrin;

// Called once by the platform at start-up, before its first actor is made.
void registerMeter(PluginRegistry& registry) {
  registry.addActor<MeterActor>("MeterActor");
  // MeterRole, its definition, and MeterRRFDM: the name the platform derives
  // for MeterRole's representative in mode FDM.
  registry.addRoleWithRepresentative<MeterRole, MeterRRFDM>("MeterRole", {{"measure", "reading"}, {}});
}

TAVRIN_PLUGIN(registerMeter)
