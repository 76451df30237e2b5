/*
 * Carries one-way messages to remote receivers in batches, one batch at a time per channel, so
 * that what a sender sends to one destination keeps its order. A send queues its message and, when
 * the channel has no owner, makes the calling thread the owner by setting sending; the owner
 * carries the channel at once, or later if it is gathering. Carrying transmits one batch, then
 * either releases the channel or hands it, still marked, to a detached flusher thread. The
 * channel's mutex guards its queue and flags; epoch, nextSequence and offer belong to the owner
 * and are used without it.
 */
#include "Outbox.h"

#include <omniORB4/Naming.hh>

#include <algorithm>
#include <random>

#include "ActorName.h"
#include "AddressProbe.h"
#include "CorbaError.h"
#include "DeadLetters.h"
#include "Events.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"

namespace tavrin {

namespace {

// Room in a request beside its messages' texts: the GIOP and request
// headers, the origin and, per message, the lengths and the two names'
// padding (names are bounded, ActorName::kMaxPeerUanBytes).
constexpr std::size_t kRequestOverheadBytes = 1024;
constexpr std::size_t kMessageOverheadBytes = 16;

std::string randomOrigin() {
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Must give the same size when a message is queued and when it is taken, or queuedBytes drifts.
// Names of 20 and 12 bytes with a text of 100 count as 148.
std::size_t bytesOf(const std::string& receiver, const std::string& sender, const std::string& tagged) {
  return receiver.size() + sender.size() + tagged.size() + kMessageOverheadBytes;
}

bool isNotBound(const CORBA::Exception& exception) {
  return CosNaming::NamingContext::NotFound::_downcast(&exception) != nullptr;
}

}  // namespace

// A limit no larger than the overhead becomes 1, which makes each batch a single message, since
// takeBatch accepts the first whatever its size.
Outbox::Outbox(Resolver resolverIn, Forget forgetIn, std::size_t maxBatchBytesIn)
    : resolver(std::move(resolverIn)),
      forget(std::move(forgetIn)),
      maxBatchBytes(maxBatchBytesIn > kRequestOverheadBytes ? maxBatchBytesIn - kRequestOverheadBytes : 1),
      processOrigin(randomOrigin()),
      instance(++instances) {}

// Incremented before use, so the first outbox is 1 and the 0 in a fresh thread's Last matches
// none.
std::atomic<std::uint64_t> Outbox::instances{0};

constexpr std::size_t Outbox::kChannelsPerDestination;
constexpr std::size_t Outbox::kGatheredBytes;
constexpr std::size_t Outbox::kGatheredMessages;

std::string Outbox::destinationOf(const std::string& actorName) {
  std::string platform = ActorName::platformOf(actorName);
  return platform.empty() ? actorName : ":" + platform;
}

// The sender picks the channel, so its messages to one destination share a queue; with 4 channels,
// a hash of 10 gives the suffix "#2".
std::string Outbox::channelOf(const std::string& actorName, const std::string& sender) {
  if constexpr (kChannelsPerDestination == 1) {
    return destinationOf(actorName);
  } else {
    return destinationOf(actorName) + "#" +
           std::to_string(std::hash<std::string>()(sender) % kChannelsPerDestination);
  }
}

Outbox::Channel& Outbox::channelFor(const std::string& destination) {
  // Each thread remembers its last channel: the answers a thread sends
  // mostly go to one platform, so the look-up under the lock is skipped.
  struct Last {
    std::uint64_t outbox = 0;
    std::string destination;
    Channel* channel = nullptr;
  };
  thread_local Last last;
  // Compared by instance number, not address, as another outbox could later occupy the same
  // address. The pointer outlasts growth of the map because the channel sits behind a unique_ptr.
  if (last.outbox == instance && last.destination == destination) return *last.channel;
  const std::lock_guard<std::mutex> guard(pChannelsMutex);
  std::unique_ptr<Channel>& channel = channels[destination];
  // The look-up above has already inserted the empty entry, so the first channel is numbered 1.
  if (!channel) channel = std::make_unique<Channel>(processOrigin + "/" + std::to_string(channels.size()));
  last = Last{instance, destination, channel.get()};
  return *channel;
}

thread_local std::vector<Outbox::Claimed>* Outbox::gathered = nullptr;

// A nested gathering does nothing: its claims go to the outermost one, which carries them when it
// ends.
Outbox::Gathering::Gathering() : outermost(gathered == nullptr) {
  if (outermost) gathered = &claimed;
}

Outbox::Gathering::~Gathering() {
  if (!outermost) return;
  // Cleared before carrying, so that a send made meanwhile on this thread cannot add to the list
  // being walked.
  gathered = nullptr;
  for (const Claimed& each : claimed) each.outbox->carry(*each.channel);
}

// The gathering stays open: its claims are swapped out and carried, and later sends may claim the
// same channels again.
void Outbox::sendGathered() {
  if (gathered == nullptr || gathered->empty()) return;
  std::vector<Claimed> claimed;
  claimed.swap(*gathered);
  for (const Claimed& each : claimed) each.outbox->carry(*each.channel);
}

void Outbox::send(const std::string& actorName, Messenger_ptr receiver, const std::string& sender,
                  std::string tagged) {
  Channel& channel = channelFor(channelOf(actorName, sender));
  bool enough = false;
  {
    const std::lock_guard<std::mutex> guard(channel.pMutex);
    // Has to come before tagged is moved into the queue, while its size can still be read.
    channel.queuedBytes += bytesOf(actorName, sender, tagged);
    channel.queue.emplace_back(actorName, Messenger::_duplicate(receiver), sender, std::move(tagged));
    if (channel.sending) {
      enough = gathered != nullptr &&
               (channel.queuedBytes >= kGatheredBytes || channel.queue.size() >= kGatheredMessages);
      if (!enough) return;
    } else {
      // From here this thread must carry the channel or record a claim to it; otherwise its
      // messages would wait with no one to send them.
      channel.sending = true;
    }
  }
  if (enough) {
    // A gathering that holds this channel sends what it has once that is
    // enough to keep the receiver busy: the receiver handles the first part
    // while this thread's handlers make the rest.
    const auto mine = std::find_if(gathered->begin(), gathered->end(),
                                   [&](const Claimed& each) { return each.channel == &channel; });
    // Another thread owns the channel and will take this message along.
    if (mine == gathered->end()) return;
    // The claim goes first, because carry gives up ownership and the gathering's end must not
    // carry the channel a second time.
    gathered->erase(mine);
    carry(channel);
    return;
  }
  if (gathered != nullptr) {
    gathered->push_back({this, &channel});
    return;
  }
  carry(channel);
}

// The caller must own the channel. Transmitting happens outside the lock, so other threads can go
// on queuing during the remote call.
void Outbox::carry(Channel& channel) {
  Batch batch;
  {
    const std::lock_guard<std::mutex> guard(channel.pMutex);
    batch = takeBatch(channel);
  }
  transmit(channel, batch);
  std::unique_lock<std::mutex> lock(channel.pMutex);
  // Checked and released under one lock: a message queued between the two steps would find sending
  // set and be left behind.
  if (channel.queue.empty()) {
    channel.sending = false;
    return;
  }
  // What gathered meanwhile leaves from the channel's thread; this caller
  // goes back to its own work.
  channel.flusherWanted = true;
  if (!channel.flusherStarted) {
    channel.flusherStarted = true;
    // The loop has no end and refers to the outbox and the channel, so both must live as long as
    // the process.
    std::thread([this, &channel] { flushLoop(channel); }).detach();
  }
  channel.pending.notify_one();
}

void Outbox::flushLoop(Channel& channel) {
  std::unique_lock<std::mutex> lock(channel.pMutex);
  for (;;) {
    // The flag keeps a wake-up that comes before the wait, as when the thread has only just
    // started.
    channel.pending.wait(lock, [&] { return channel.flusherWanted; });
    while (!channel.queue.empty()) {
      Batch batch = takeBatch(channel);
      lock.unlock();
      transmit(channel, batch);
      Output::flush();
      lock.lock();
    }
    channel.flusherWanted = false;
    channel.sending = false;
  }
}

// The caller holds the channel's mutex. With a limit of 1000, queued sizes 600, 300 and 200 give a
// batch of 900 and leave the last; a message of 1500 goes alone.
Outbox::Batch Outbox::takeBatch(Channel& channel) {
  Batch batch;
  std::size_t bytes = 0;
  while (!channel.queue.empty()) {
    Message& next = channel.queue.front();
    const std::size_t size = bytesOf(next.receiverName, next.sender, next.tagged);
    if (!batch.empty() && bytes + size > maxBatchBytes) break;
    bytes += size;
    channel.queuedBytes -= size;
    batch.push_back(std::move(next));
    channel.queue.pop_front();
  }
  return batch;
}

// Makes at most two attempts. The second follows only a failure that reached no live object, since
// repeating any other could deliver messages twice; what still fails becomes dead letters.
void Outbox::transmit(Channel& channel, Batch& batch) {
  for (int round = 0; !batch.empty(); ++round) {
    try {
      attempt(channel, batch);
      // Counts ordered batches only: sending per message has emptied the batch and counted each
      // message itself.
      for (std::size_t i = 0; i < batch.size(); ++i) PlatformCounters::sent(PlatformCounters::Where::Remote);
      return;
    } catch (const CORBA::Exception& exception) {
      PlatformCounters::failed(exception);
      // The receiver waits for no number of this epoch it will not get.
      ++channel.epoch;
      // If batch 7 of epoch 3 fails, the next one goes out as number 1 of epoch 4.
      channel.nextSequence = 1;
      for (const Message& message : batch) forget(message.receiverName);
      if (round == 0 && AddressProbe::reachedNoLiveObject(exception, batch.front().receiver.in())) {
        // Nothing reached a live object: the kept reference may point at a
        // process that is gone, and the name at its successor.
        channel.offer = Offer::Unknown;
        resolveAgain(batch);
        continue;
      }
      Output::error("MessageManager.action() CORBA exception: " + CorbaError::describe(exception));
      const DeadLetters::Reason reason =
          CorbaError::isGone(exception) ? DeadLetters::Reason::NotBound : DeadLetters::Reason::Unreachable;
      for (const Message& message : batch)
        DeadLetters::record(reason, message.receiverName, message.sender,
                            Events::readTagged(message.tagged).message);
      return;
    }
  }
}

// Throws what the ORB throws, leaving in batch what was not sent. An ordered batch goes whole
// through its first message's reference; the servant there finds the other receivers by name.
void Outbox::attempt(Channel& channel, Batch& batch) {
  Messenger_ptr first = batch.front().receiver.in();
  if (channel.offer == Offer::Unknown) {
    try {
      Output::writeNow();
      const PeerIdentity::Receiver expected(batch.front().receiverName);
      channel.offer = first->ordered_messages_version() >= 1 ? Offer::Ordered : Offer::PerMessage;
    } catch (const CORBA::BAD_OPERATION&) {
      // A peer without the operation answers so; any other exception leaves the offer unknown and
      // counts as a failed attempt.
      channel.offer = Offer::PerMessage;
    }
  }
  Output::writeNow();
  if (channel.offer == Offer::PerMessage) {
    // In order, one request each; what went out leaves the batch, so a
    // failure sends none of it twice.
    while (!batch.empty()) {
      Message& message = batch.front();
      const PeerIdentity::Receiver expected(message.receiverName);
      message.receiver->asynchronous_message(message.receiverName.c_str(), message.sender.c_str(),
                                             message.tagged.c_str());
      PlatformCounters::sent(PlatformCounters::Where::Remote);
      batch.erase(batch.begin());
    }
    return;
  }
  OrderedMessages messages(static_cast<CORBA::ULong>(batch.size()));
  messages.length(static_cast<CORBA::ULong>(batch.size()));
  for (CORBA::ULong i = 0; i < batch.size(); ++i) {
    // Assigning a const char* copies the text, so the batch stays intact for a retry or for dead
    // letters.
    messages[i].dest_actor = batch[i].receiverName.c_str();
    messages[i].sender = batch[i].sender.c_str();
    messages[i].message = batch[i].tagged.c_str();
  }
  const PeerIdentity::Receiver expected(batch.front().receiverName);
  first->ordered_messages(channel.origin.c_str(), channel.epoch, channel.nextSequence, messages);
  // Reached only when the call succeeded; a failure restarts the numbering in transmit.
  ++channel.nextSequence;
  PlatformCounters::batch(PlatformCounters::Direction::Sent);
}

// Keeps the order of the messages whose receivers are found and records the rest as dead letters.
// For A, B, A with B unbound, both A messages stay after one look-up; if none stays, the empty
// batch ends transmit's loop.
void Outbox::resolveAgain(Batch& batch) {
  struct Found {
    Messenger_var reference;
    // Also the reason when resolver returns nil without throwing.
    DeadLetters::Reason reason = DeadLetters::Reason::NotBound;
  };
  Batch kept;
  // One look-up per receiver, however many of its messages the batch holds.
  std::unordered_map<std::string, Found> found;
  for (Message& message : batch) {
    auto known = found.find(message.receiverName);
    if (known == found.end()) {
      Found lookedUp;
      try {
        lookedUp.reference = resolver(message.receiverName);
      } catch (const CORBA::Exception& exception) {
        PlatformCounters::failed(exception);
        if (!isNotBound(exception)) {
          lookedUp.reason = DeadLetters::Reason::Unreachable;
          Output::error("MessageManager.action() CORBA exception: " + CorbaError::describe(exception));
        }
      }
      known = found.emplace(message.receiverName, std::move(lookedUp)).first;
    }
    if (CORBA::is_nil(known->second.reference.in())) {
      DeadLetters::record(known->second.reason, message.receiverName, message.sender,
                          Events::readTagged(message.tagged).message);
      continue;
    }
    message.receiver = Messenger::_duplicate(known->second.reference.in());
    kept.push_back(std::move(message));
  }
  batch = std::move(kept);
}

}  // namespace tavrin
