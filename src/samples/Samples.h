#pragma once

#include <tavrin/Plugin.h>

namespace tavrin::samples {

// The sample actors and roles of the tavrin program (Hello World, ping/pong,
// the counting example), registered as a plugin registers its own. The
// program registers them unless its properties file says SAMPLES NO.
void registerSamples(PluginRegistry& registry);

}  // namespace tavrin::samples
