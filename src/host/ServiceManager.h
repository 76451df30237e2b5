#pragma once

namespace tavrin {

// What a service manager that started the platform learns of its state:
// systemd's notification protocol (a unit of Type=notify waits for "ready").
// Without NOTIFY_SOCKET in the environment nothing is sent.
class ServiceManager {
public:
  // The start-up actors exist and the platform serves.
  static void ready();
  // The platform ends.
  static void stopping();
};

}  // namespace tavrin
