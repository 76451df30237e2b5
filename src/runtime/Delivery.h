#pragma once

#include <map>
#include <string>

namespace tavrin {

class Actor;

// One asynchronous message on its way into its receiver on this thread,
// open from the receiver-side check to the end of the receiver's handler
// (MessageManager::deliver). A receiver notes here what the check decided for
// this message and its handler reads it back, so that a decision made for one
// message is never used for another that the same receiver handles on
// another thread meanwhile.
//
// Deliveries nest on one thread (a handler, or a check, that sends to a local
// actor opens the next one inside its own), so each thread keeps a stack of
// them. A delivery is seen only by the thread that opened it, so it takes no
// lock.
class Delivery {
public:
  explicit Delivery(const Actor& receiver);
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // The innermost delivery to receiver that is open on this thread, or null.
  static Delivery* openTo(const Actor& receiver);

  // Notes the value decided for what, for this message.
  void note(const std::string& what, const std::string& value);
  // The value noted for what, or null when nothing was noted.
  const std::string* decision(const std::string& what) const;

private:
  // The actor the message is delivered to.
  const Actor& to;
  std::map<std::string, std::string> decisions;
};

}  // namespace tavrin
