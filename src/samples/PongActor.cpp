#include "PongActor.h"

#include <algorithm>

#include "PingActor.h"

namespace tavrin::samples {

namespace {

// Digits from 5 on, over and over, length characters.
std::string digits(std::size_t length) {
  std::string text(length, '0');
  for (std::size_t j = 0; j < length; ++j) text[j] = static_cast<char>('0' + (j + 5) % 10);
  return text;
}

}  // namespace

PongActor::PongActor() : huge_msg(digits(kPayloadLength)) {}

void PongActor::handle(std::string sender, std::string message) {
  const std::size_t length = message.size();
  if (length < PingActor::kReplyLength || length == huge_msg.size()) {
    send(sender, huge_msg);
    return;
  }
  // Pings of another length are answered at theirs: the longest digits
  // text is made once, on first need, and each reply is cut from it.
  static const std::string longest = digits(PingActor::kLargestPayload);
  send(sender, longest.substr(0, std::min(length, longest.size())));
}

}  // namespace tavrin::samples
