#pragma once

#include <tavrin/Plugin.h>

// Registers the meter's actor type, role and representative: the plugin's
// entry point (TAVRIN_PLUGIN) calls it, and so do its tests, with the test
// kit's registry.
void registerMeter(tavrin::PluginRegistry& registry);
