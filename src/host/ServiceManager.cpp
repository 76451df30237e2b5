#include "ServiceManager.h"

#include <systemd/sd-daemon.h>

namespace tavrin {

// NOTIFY_SOCKET stays in the environment (unset_environment 0): the signal
// thread may still send "stopping" after "ready".
void ServiceManager::ready() { sd_notify(0, "READY=1\nSTATUS=Serving"); }

void ServiceManager::stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Ending"); }

}  // namespace tavrin
