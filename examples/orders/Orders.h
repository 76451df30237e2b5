#pragma once

#include <tavrin/Plugin.h>

// Registers the pipeline's types, role and settings: the plugin's entry point, and the tests' (tests/).
void registerOrders(tavrin::PluginRegistry& registry);
