#pragma once

#include <atomic>
#include <ctime>
#include <mutex>

#include <tavrin/Actor.h>

namespace tavrin::samples {

// Plays a run of max large messages against a pong and reports its time.
// "payload|N" makes its messages N characters long (kReplyLength up to
// kLargestPayload; the pong answers at the same length); "messages|N" makes
// its runs N messages long (2 up to kLongestRun, even; 10 by default).
class PingActor : public Actor {
public:
  static constexpr int kPayloadLength = 999;
  // A message this long or longer is a reply.
  static constexpr std::size_t kReplyLength = 50;
  static constexpr std::size_t kLargestPayload = 1 << 20;
  static constexpr int kLongestRun = 1000000;

  PingActor();
  ~PingActor() override = default;

  void handle(std::string sender, std::string message) override;

  std::string getDestActor() const;
  std::string payload() const;

private:
  void target(const std::string& pong);
  void setPayloadLength(const std::string& length);
  void setRunLength(const std::string& count);
  void countReply();
  void finishRun();

  mutable std::mutex pTargetMutex;
  // Guarded by pTargetMutex.
  std::string destActor;
  std::atomic<int> max{10};
  std::atomic<std::time_t> start{0};
  std::atomic<std::time_t> end{0};
  std::atomic<int> counter{0};
  mutable std::mutex pPayloadMutex;
  // Guarded by pPayloadMutex.
  std::string huge_msg;
};

}  // namespace tavrin::samples
