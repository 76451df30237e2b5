#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace tavrin {

class Actor;

// The representatives' locks that this process's propagations hold, from the
// "lock" an owner sends to the "unlock" that closes it, so that a platform
// that ends unlocks them first: a representative on another platform would
// otherwise keep its checks waiting until its lease runs out.
class HeldLocks {
public:
  static HeldLocks* Instance();

  // Before owner sends representative the "lock" of token; false once the
  // platform ends, when no lock may go out any more. A representative of
  // another platform that is not bound is reached through reference.
  bool hold(Actor& owner, const std::string& representative, const std::string& token,
            const std::string& reference = "");
  // Once the "unlock" of token has gone out.
  void release(const std::string& token);
  // Sends the one-way "unlock" of every lock held, each from a thread of its
  // own, and waits for them at most the call timeout, and never more than
  // kLongestWaitMs: a peer that does not take it must not hold up the end,
  // and its own lease frees it. Holds nothing from then on.
  void releaseAll();

private:
  static constexpr int kLongestWaitMs = 2000;

  struct Held {
    Actor* owner;
    std::string representative;
    std::string reference;
  };

  HeldLocks() = default;

  static std::atomic<HeldLocks*> pinstance;
  std::mutex pMutex;
  // held (by token) and ending are guarded by pMutex, which is never held
  // across a call.
  std::map<std::string, Held> held;
  bool ending = false;
};

}  // namespace tavrin
