// Ends the process from a static constructor, as it is loaded: the platform
// has said which plugin it was loading.
#include <cstdlib>

#include <tavrin/Plugin.h>

using namespace tavrin;

namespace {

struct EndsTheProcess {
  EndsTheProcess() { std::_Exit(0); }
} endsTheProcess;

void registerNothing(PluginRegistry& /*registry*/) {}

}  // namespace

TAVRIN_PLUGIN(registerNothing)
