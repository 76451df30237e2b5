#pragma once

#include <omniORB4/CORBA.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "MessengerC.h"

namespace tavrin {

// The outbound path of one-way messages to other processes. Each receiving
// platform (the platform of a numbered UAN; a type-form name is a
// destination of its own) has kChannelsPerDestination channels, a sender's
// messages always the same one (by a hash of its name), and every message
// goes through its channel in the order it was handed over. The receiving
// platform delivers one channel's batches one after the other:
// - a message handed to an idle channel leaves at once, on the caller's
//   thread, so a single message waits for nothing;
// - what the handlers of a batch being delivered send gathers until the
//   batch is done (Gathering), so answers travel in batches as their
//   questions did;
// - the messages handed over while a request of the channel is on the wire
//   gather and leave together, as one ordered_messages request bounded in
//   bytes by the largest GIOP message, sent by the channel's own thread, so
//   the caller goes back to its work;
// - each request of a channel carries the channel's origin, an epoch and a
//   sequence number, by which the receiving process (Inbox) hands the
//   batches over in the order they were sent, whichever of its threads
//   they arrive on;
// - a peer that does not offer ordered_messages (BAD_OPERATION to the
//   version probe) gets one asynchronous_message per message, in order.
// A request that fails before it reached a live object (COMPLETED_NO, the
// object does not exist, the connection was refused) is sent once more to
// the reference the Naming Service now holds for the receiver: a restarted
// platform gets the first message too. One that may have arrived is never
// sent again. What cannot be delivered becomes a dead letter; after any
// failure the channel starts a new epoch, so the receiver waits for
// nothing it will not get.
class Outbox {
public:
  // The receiver's reference afresh from the Naming Service, once Forget has
  // dropped the cached one; throws what the Naming Service throws, nil when
  // it is no Messenger.
  using Resolver = std::function<Messenger_ptr(const std::string& actorName)>;
  // Forgets what was kept about an actor that proved unreachable.
  using Forget = std::function<void(const std::string& actorName)>;

  // Made once by the message manager, which owns the look-ups.
  Outbox(Resolver resolver, Forget forget, std::size_t maxBatchBytes);
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Hands a one-way message to the channel of actorName's platform;
  // receiver is actorName's reference, tagged the tagged message.
  void send(const std::string& actorName, Messenger_ptr receiver, const std::string& sender,
            std::string tagged);

  // Channels per destination: each sender's messages take one of them.
  // One, so that the answers to every batch from a platform gather into one
  // request back to it: with eight, each batch's answers split into a
  // request per channel, and 100 concurrent pairs went back to a request
  // per message and a third of the throughput.
  static constexpr std::size_t kChannelsPerDestination = 1;

  // While a thread delivers batches of messages that arrived together (and
  // those that queued behind them meanwhile), or an operator's message,
  // what its handlers send to an
  // idle channel gathers there (the channel counts as busy) and leaves when
  // the scope ends, on this thread, as one request per channel: the answers
  // to a batch travel as a batch, not as a request each. A batch of one
  // message with none behind it sends its answer as soon as its handler
  // returns. A channel that gathered kGatheredBytes or kGatheredMessages
  // sends them at once and gathers anew, so the receiver works on them
  // while this thread makes the rest (at 100 concurrent pairs of 999 B,
  // 16 KiB ran at 1.3 to 1.5 times the throughput of one request per
  // scope; 8 KiB no better, 24 KiB and more less steady). A scope inside
  // another on the same thread adds nothing.
  static constexpr std::size_t kGatheredBytes = 16u << 10;
  static constexpr std::size_t kGatheredMessages = 16;
  class Gathering;
  // Sends what this thread's Gathering holds now: before a request that
  // leaves directly (a synchronous call, a one-way message outside the
  // channels), which must neither overtake it nor make it wait.
  static void sendGathered();

private:
  // The destination a name belongs to: the platform of a numbered UAN, the
  // name itself otherwise.
  static std::string destinationOf(const std::string& actorName);
  // The channel of a sender's messages to actorName.
  static std::string channelOf(const std::string& actorName, const std::string& sender);

  struct Message {
    Message(std::string receiverNameIn, Messenger_var receiverIn, std::string senderIn, std::string taggedIn)
        : receiverName(std::move(receiverNameIn)),
          receiver(receiverIn._retn()),
          sender(std::move(senderIn)),
          tagged(std::move(taggedIn)) {}
    // The reference's own type copies (and counts) only: moved by hand, so
    // that a batch that grows moves its messages and copies none.
    Message(Message&& other) noexcept
        : receiverName(std::move(other.receiverName)),
          receiver(other.receiver._retn()),
          sender(std::move(other.sender)),
          tagged(std::move(other.tagged)) {}
    Message& operator=(Message&& other) noexcept {
      receiverName = std::move(other.receiverName);
      receiver = other.receiver._retn();
      sender = std::move(other.sender);
      tagged = std::move(other.tagged);
      return *this;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() = default;

    std::string receiverName;
    Messenger_var receiver;
    std::string sender;
    std::string tagged;
  };
  using Batch = std::vector<Message>;
  enum class Offer { Unknown, Ordered, PerMessage };

  struct Channel {
    explicit Channel(std::string originIn) : origin(std::move(originIn)) {}
    const std::string origin;
    std::mutex pMutex;
    std::condition_variable pending;
    // Guarded by pMutex.
    std::deque<Message> queue;
    // The bytes of what queue holds, as takeBatch counts them.
    std::size_t queuedBytes = 0;
    // A thread sends for the channel now: the caller that found it idle, or
    // the channel's own thread. Only that thread touches the fields below.
    bool sending = false;
    // The channel's own thread, started once, is wanted to send what queued.
    bool flusherStarted = false;
    bool flusherWanted = false;

    Offer offer = Offer::Unknown;
    CORBA::ULong epoch = 1;
    CORBA::ULongLong nextSequence = 1;
  };

  Channel& channelFor(const std::string& destination);
  // The front of the queue, up to the byte bound (at least one message).
  Batch takeBatch(Channel& channel);
  // Sends a batch with the retry and the dead letters the failures call for.
  void transmit(Channel& channel, Batch& batch);
  // One attempt; throws what the ORB throws.
  void attempt(Channel& channel, Batch& batch);
  // The batch's receivers looked up afresh; those no longer bound, or no
  // longer looked up, become dead letters and leave the batch.
  void resolveAgain(Batch& batch);
  void flushLoop(Channel& channel);
  // Sends what queued on a channel this thread sends for; hands what
  // gathers meanwhile to the channel's own thread, or lets the channel go
  // idle.
  void carry(Channel& channel);
  struct Claimed {
    Outbox* outbox;
    Channel* channel;
  };

public:
  class Gathering {
  public:
    Gathering();
    // Sends what gathered.
    ~Gathering();
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;

  private:
    const bool outermost;
    std::vector<Claimed> claimed;
  };

private:
  // The channels this thread's Gathering holds; null outside one.
  static thread_local std::vector<Claimed>* gathered;

  const Resolver resolver;
  const Forget forget;
  const std::size_t maxBatchBytes;
  // This process's part of every origin it sends, so that a receiver tells
  // a restarted sender's channels from the ones before.
  const std::string processOrigin;
  // This outbox among those of the process (tests make several), for the
  // threads' memory of their last channel.
  static std::atomic<std::uint64_t> instances;
  const std::uint64_t instance;
  std::mutex pChannelsMutex;
  // Guarded by pChannelsMutex; channels live as long as the process.
  std::unordered_map<std::string, std::unique_ptr<Channel>> channels;
};

}  // namespace tavrin
