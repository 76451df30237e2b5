/*
 * Exchanges large messages with a pong and times the run. start resets the clock and counter and
 * sends the first payload; each reply goes to countReply(), which sends the next one or ends the
 * run in finishRun(). Length alone tells a reply from a command, so payloads are never shorter
 * than kReplyLength. A pong has to be chosen, for example with make or default, before start.
 */
#include "PingActor.h"

#include <cstdlib>
#include <sstream>

#include <tavrin/Output.h>
#include "ConcurrentPing.h"

namespace tavrin::samples {

namespace {

const std::string kPayloadCommand = "payload|";
const std::string kRunLengthCommand = "messages|";

// Digits 0 to 9 over and over, length characters.
std::string digits(std::size_t length) {
  std::string text(length, '0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

}  // namespace

PingActor::PingActor() : huge_msg(digits(kPayloadLength)) {
  behavior.operations = {"start", "make", "default"};
}

std::string PingActor::payload() const {
  std::lock_guard<std::mutex> guard(pPayloadMutex);
  return huge_msg;
}

void PingActor::setPayloadLength(const std::string& length) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(length.c_str(), &end, 10);
  // strtoull returns its largest value on overflow, so too many digits fail the upper bound; the
  // end check refuses trailing text such as "100x".
  if (length.empty() || *end != '\0' || parsed < kReplyLength || parsed > kLargestPayload) {
    Output::error("PingActor payload must be a length from " + std::to_string(kReplyLength) + " to " +
                  std::to_string(kLargestPayload) + "; ignoring \"" + Output::excerpt(length) + "\"");
    return;
  }
  // Built before locking, and the old text is freed after unlocking, so payload() waits for no
  // more than the swap.
  std::string text = digits(parsed);
  {
    std::lock_guard<std::mutex> guard(pPayloadMutex);
    huge_msg.swap(text);
  }
  Output::line("Payload length set to: " + length);
}

void PingActor::setRunLength(const std::string& count) {
  char* end = nullptr;
  const long parsed = std::strtol(count.c_str(), &end, 10);
  // Odd counts are refused because messages come in pairs, a ping and its reply.
  if (count.empty() || *end != '\0' || parsed < 2 || parsed > kLongestRun || parsed % 2 != 0) {
    Output::error("PingActor runs must be an even number of messages from 2 to " +
                  std::to_string(kLongestRun) + "; ignoring \"" + Output::excerpt(count) + "\"");
    return;
  }
  max = static_cast<int>(parsed);
  Output::line("Run length set to: " + count);
}

void PingActor::handle(std::string /*sender*/, std::string message) {
  // Tested first, so a command must stay under 50 characters to be recognised.
  if (message.size() >= kReplyLength) {
    countReply();
  } else if (message == "start") {
    // Clock and counter are set before the send, because a local pong's whole run can nest inside
    // it.
    start = std::time(nullptr);
    counter = 0;
    send(getDestActor(), payload());
    Output::line("Ping sent 0");
  } else if (message == "make") {
    target(create("PongActor").uan);
  } else if (message == "default") {
    target("uan:PongActor:localhost:" + std::to_string(name.id));
  } else if (message.compare(0, kPayloadCommand.size(), kPayloadCommand) == 0) {
    setPayloadLength(message.substr(kPayloadCommand.size()));
  } else if (message.compare(0, kRunLengthCommand.size(), kRunLengthCommand) == 0) {
    setRunLength(message.substr(kRunLengthCommand.size()));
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

std::string PingActor::getDestActor() const {
  std::lock_guard<std::mutex> guard(pTargetMutex);
  return destActor;
}

void PingActor::countReply() {
  Output::line("Ping received " + std::to_string(++counter));
  // Counts the ping about to be sent, so each reply adds two. With max at 10, the first four
  // replies bring 2, 4, 6 and 8 and send again; the fifth reaches 10 and ends the run.
  if (++counter < max) {
    send(getDestActor(), payload());
    Output::line("Ping sent " + std::to_string(counter.load()));
    return;
  }
  finishRun();
}

void PingActor::finishRun() {
  end = std::time(nullptr);
  ConcurrentPing::record(name.id, start, end);
  const float total = static_cast<float>(std::difftime(end, start));
  const int messages = max;
  // A run of 3 seconds over 10 messages averages 0.3.
  const double average = total / static_cast<double>(messages);
  std::ostringstream totalText;
  totalText << total;
  std::ostringstream averageText;
  averageText << average;
  Output::lines({"Messages transferred: " + std::to_string(messages),
                 "Total time: " + totalText.str() + " sec.", "Average message time: " + averageText.str()});
}

}  // namespace tavrin::samples
