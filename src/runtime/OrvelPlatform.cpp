#include "OrvelPlatform.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include "ActorFactory.h"
#include "MessageManager.h"
#include "Outbox.h"
#include "Output.h"

namespace tavrin {

std::atomic<OrvelPlatform*> OrvelPlatform::pinstance{nullptr};

namespace {

std::string pointerText(const void* pointer) {
  if (pointer == nullptr) return "0";
  std::ostringstream text;
  text << pointer;
  return text.str();
}

}  // namespace

OrvelPlatform::OrvelPlatform()
    : coordinatorRepresentativeName(
          PlatformSettings::coordinatorRepresentativeName(pr.getMode(), pr.getPlatformName())) {}

OrvelPlatform* OrvelPlatform::Instance() {
  static std::once_flag created;
  OrvelPlatform* current = pinstance.load(std::memory_order_acquire);
  if (current != nullptr) {
    // The address never changes once made, so its text is made once too.
    // It traces each look-up, most of them made for a message on its way:
    // without progress lines it is left out with them.
    static const std::string address = pointerText(current);
    if (Output::keepsProgressLines()) Output::prefixNextWrite(address);
    return current;
  }
  Output::prefixNextWrite(pointerText(nullptr));
  std::call_once(created, [] { pinstance.store(new OrvelPlatform, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

ActorName OrvelPlatform::create(std::string actorName) {
  return ActorFactory::Instance()->CreateActor(actorName);
}

void OrvelPlatform::send(std::string actorName, std::string operation) {
  // What the operator's message makes the local actors send to other
  // platforms gathers and leaves in batches (at the latest as this returns),
  // as the answers of delivered batches do: a command that starts many
  // actors at once would otherwise send each first message as a request of
  // its own, and their exchanges would go on in requests of one message.
  const Outbox::Gathering gathering;
  MessageManager::Instance()->send(PlatformSettings::kOperatorName, actorName, operation);
}

}  // namespace tavrin
