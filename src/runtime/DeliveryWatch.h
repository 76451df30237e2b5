#pragma once

#include <string>

namespace tavrin {

// Told of every message that reaches an actor of this process, as the
// message manager hands it over, and of every message a check refuses: an
// observer of the deliveries (the test kit's record of what each actor
// received). Told on the thread that delivers, before the handler runs, so
// nested deliveries are told in the order they arrive. The platform's own
// role queries are not told.
class DeliveryWatch {
public:
  virtual ~DeliveryWatch() = default;

  // A message for receiver's handle (one-way) or handle_synch (synchronous).
  virtual void delivered(const std::string& receiver, const std::string& sender, const std::string& message,
                         bool synchronous) = 0;
  // A one-way message for receiver that a check refused, with the reason.
  virtual void refused(const std::string& receiver, const std::string& sender, const std::string& message,
                       const std::string& reason) = 0;
};

}  // namespace tavrin
