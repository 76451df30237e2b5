// A plugin built for another plugin interface than this platform's.
#include <tavrin/Plugin.h>

using namespace tavrin;

extern "C" __attribute__((visibility("default"))) const int tavrin_plugin_interface_version =
    TAVRIN_PLUGIN_INTERFACE_VERSION + 998;
extern "C" __attribute__((visibility("default"))) void tavrin_plugin_register(PluginRegistry&) {}
