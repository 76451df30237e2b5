/*
 * Measures round trips with a pong actor: "start" sends the first payload, and each reply triggers
 * the next until max messages are counted. Other commands choose the actor to send to.
 */
#include "PingActor.h"

#include <sstream>

#include "ConcurrentPing.h"
#include "Output.h"

PingActor::PingActor() {
  behavior.operations = {"start", "make", "default"};
  for (int i = 0; i < kPayloadLength; ++i) huge_msg[i] = static_cast<char>('0' + i % 10);
  huge_msg[kPayloadLength] = '\0';
}

void PingActor::handle(std::string /*sender*/, std::string message) {
  // Length alone marks a reply, so this test precedes the commands, which must stay shorter than
  // kReplyLength.
  if (message.size() >= kReplyLength) {
    countReply();
  } else if (message == "start") {
    // The clock and counter are set before the send, because the reply to it already uses them.
    start = std::time(nullptr);
    counter = 0;
    send(getDestActor(), huge_msg);
    Output::line("Ping sent 0");
  } else if (message == "make") {
    target(create("PongActor").uan);
  } else if (message == "default") {
    target("uan:PongActor:localhost:" + std::to_string(name.id));
  } else if (message == "cc") {
    target("uan:PongActor:stuff:" + std::to_string(name.id));
  }
}

void PingActor::target(const std::string& pong) {
  {
    std::lock_guard<std::mutex> guard(pTargetMutex);
    destActor = pong;
  }
  Output::line("Using sender: " + pong);
}

// Returns a copy, so that send runs without the lock.
std::string PingActor::getDestActor() const {
  std::lock_guard<std::mutex> guard(pTargetMutex);
  return destActor;
}

void PingActor::countReply() {
  Output::line("Ping received " + std::to_string(++counter));
  // The counter covers both directions. With a max of 10, the first reply counts 1 and the next
  // ping 2; the fifth reply counts 9, then 10 ends the run.
  if (++counter < max) {
    send(getDestActor(), huge_msg);
    Output::line("Ping sent " + std::to_string(counter.load()));
    return;
  }
  finishRun();
}

void PingActor::finishRun() {
  end = std::time(nullptr);
  ConcurrentPing::record(name.id, start, end);
  const float total = static_cast<float>(std::difftime(end, start));
  const double average = total / static_cast<double>(max);
  std::ostringstream totalText;
  totalText << total;
  std::ostringstream averageText;
  averageText << average;
  Output::lines({"Messages transferred: " + std::to_string(max),
                 "Total time: " + totalText.str() + " sec.",
                 "Average message time: " + averageText.str()});
}
