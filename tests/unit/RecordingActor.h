#pragma once

// Test doubles and helpers shared by the unit tests: actors that record what
// they receive, registration of local actors the way the factory names them,
// and capture of the platform's standard output lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Actor.h"
#include "ActorTypes.h"
#include "Criteria.h"
#include "Events.h"
#include "OrvelPlatform.h"
#include "PluginLoader.h"
#include "Samples.h"
#include "UANManager.h"

using namespace tavrin;

namespace unit {

// One message as an actor received it.
struct Received {
  std::string receiver;
  std::string sender;
  std::string message;
  bool synchronous;
};

inline bool operator==(const Received& a, const Received& b) {
  return std::tie(a.receiver, a.sender, a.message, a.synchronous) ==
         std::tie(b.receiver, b.sender, b.message, b.synchronous);
}

inline std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << (r.synchronous ? "call " : "send ") << '"' << r.sender << "\" -> \"" << r.receiver << "\": \""
             << r.message << '"';
}

// (receiver, message): the form most expectations are written in.
using Event = std::pair<std::string, std::string>;

// The messages of several actors in the one order in which they arrived, and
// how many role queries they answered.
class EventLog {
public:
  void add(Received entry) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      entries_.push_back(std::move(entry));
    }
    grown_.notify_all();
  }
  void addRoleQuery() { ++roleQueries_; }
  int roleQueries() const { return roleQueries_; }
  // An owner's question for a representative's digest, which the repairs
  // ask every retry period: counted apart from the messages.
  void addDigestQuery() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++digestQueries_;
    }
    grown_.notify_all();
  }
  int digestQueries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return digestQueries_;
  }
  // Waits until count digest questions came in since the last clear.
  bool waitForDigestQueries(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(lock, timeout, [&] { return digestQueries_ >= count; });
  }
  // Waits until entry is in, for a oneway that may be dispatched on another
  // thread; false when the timeout passed first.
  bool waitFor(const Received& entry, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(
        lock, timeout, [&] { return std::find(entries_.begin(), entries_.end(), entry) != entries_.end(); });
  }
  // Waits until ready(entries) holds; false when the timeout passed first.
  template <typename Ready>
  bool waitUntil(Ready ready, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return grown_.wait_for(lock, timeout, [&] { return ready(entries_); });
  }
  std::vector<Received> entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }
  std::vector<Event> events() const {
    std::vector<Event> result;
    for (const Received& entry : entries()) result.emplace_back(entry.receiver, entry.message);
    return result;
  }
  std::vector<std::string> messagesTo(const std::string& receiver) const {
    std::vector<std::string> result;
    for (const Received& entry : entries())
      if (entry.receiver == receiver) result.push_back(entry.message);
    return result;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.clear();
    roleQueries_ = 0;
    digestQueries_ = 0;
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::vector<Received> entries_;
  std::atomic<int> roleQueries_{0};
  int digestQueries_ = 0;
};

// An owner's propagation event without the token that ends it ("lock|T" is
// "lock", "update|s|v|T" is "update|s|v"); any other message as it is.
inline std::string withoutToken(const std::string& message) {
  const Events::Event event = Events::read(message);
  if ((event.is(Events::kLock) || event.is(Events::kUnlock)) && event.size() == 2) return event.keyword();
  if (event.is(Events::kUpdate) && event.size() == 4)
    return message.substr(0, message.rfind(Events::kSeparator));
  return message;
}

// The token of a propagation event ("" for any other message).
inline std::string tokenOf(const std::string& message) {
  const std::string stripped = withoutToken(message);
  return stripped.size() == message.size() ? "" : message.substr(stripped.size() + 1);
}

inline std::vector<std::string> withoutTokens(std::vector<std::string> messages) {
  for (std::string& message : messages) message = withoutToken(message);
  return messages;
}

inline std::vector<Event> withoutTokens(std::vector<Event> events) {
  for (Event& event : events) event.second = withoutToken(event.second);
  return events;
}

// Sends a representative one update the way an owner that sends no token
// does: "lock", the update, "unlock"; the update's answer.
inline std::string updateUnderLock(Actor& representative, const std::string& update) {
  representative.handle_synch("", Events::lock());
  const std::string answer = representative.handle_synch("", update);
  representative.handle_synch("", Events::unlock());
  return answer;
}

// A behavior that matches no role of the recruiter's table (an empty one would
// be "PongRole").
inline criteria noRole() { return criteria{{"record"}, {}}; }

// Stands in for any actor: records every message except the message
// manager's role queries, which it counts and answers with its role as the
// base does.
class RecordingActor : public Actor {
public:
  explicit RecordingActor(std::shared_ptr<EventLog> log, criteria declared = noRole())
      : log_(std::move(log)) {
    behavior = std::move(declared);
  }

  void handle(std::string sender, std::string message) override {
    log_->add({uan(), sender, message, false});
  }
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "role") {
      log_->addRoleQuery();
      return Actor::handle_synch(sender, message);
    }
    if (Events::read(message).is(Events::kDigest)) {
      log_->addDigestQuery();
      std::lock_guard<std::mutex> guard(answerMutex_);
      return digestAnswer_ ? digestAnswer_(message) : Actor::handle_synch(sender, message);
    }
    log_->add({uan(), sender, message, true});
    std::lock_guard<std::mutex> guard(answerMutex_);
    return answer_ ? *answer_ : Actor::handle_synch(sender, message);
  }

  // Later digest questions are answered by answer (given the question);
  // by default as any message the actor does not know.
  void answerDigestsWith(std::function<std::string(const std::string& question)> answer) {
    std::lock_guard<std::mutex> guard(answerMutex_);
    digestAnswer_ = std::move(answer);
  }

  // Every later synchronous message is answered with text.
  void answerWith(std::string text) {
    std::lock_guard<std::mutex> guard(answerMutex_);
    answer_ = std::move(text);
  }
  // Changes the declared behavior, then re-evaluates the role.
  void declareAndBecome(criteria declared) {
    behavior = std::move(declared);
    become("");
  }

private:
  std::shared_ptr<EventLog> log_;
  std::mutex answerMutex_;
  std::optional<std::string> answer_;
  std::function<std::string(const std::string&)> digestAnswer_;
};

// The UAN manager keeps a pointer to every actor it named for the life of the
// process, so test actors live as long.
inline void keepForProcess(std::unique_ptr<Actor> actor) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<Actor>>* kept = new std::vector<std::unique_ptr<Actor>>;
  std::lock_guard<std::mutex> guard(mutex);
  kept->push_back(std::move(actor));
}

template <class T>
T& keep(std::unique_ptr<T> actor) {
  T& kept = *actor;
  keepForProcess(std::move(actor));
  return kept;
}

// Registers the types the tests make by name, once: the platform's own and
// the samples, as the tavrin program does.
inline void registerTypes() {
  static const bool registered = [] {
    PluginLoader::addPlatformTypes();
    PluginLoader::loadModule({"samples", &tavrin::samples::registerSamples});
    return true;
  }();
  (void)registered;
}

// The row of the type table for name; a test of a type that has none fails.
inline const ActorTypes::Type& typeRow(const std::string& name) {
  registerTypes();
  const ActorTypes::Type* type = ActorTypes::find(name);
  if (!type) throw std::runtime_error("no row for " + name);
  return *type;
}

// Names the actor as the factory does: registered under the type form (the
// bare type name) or the numbered form, then setName.
template <class T>
T& adopt(std::unique_ptr<T> actor, const std::string& type, bool simpleName = true) {
  T& kept = keep(std::move(actor));
  kept.setName(UANManager::Instance()->generateName(type, &kept, simpleName));
  return kept;
}

// A recorder registered under name, replacing any local actor of that name.
inline RecordingActor& recorderAt(const std::string& name, std::shared_ptr<EventLog> log,
                                  criteria declared = noRole()) {
  return adopt(std::make_unique<RecordingActor>(std::move(log), std::move(declared)), name);
}

// The UAN manager only grows, so every test names its own types.
inline std::string unique(const std::string& prefix) {
  static std::atomic<int> next{0};
  return prefix + "_" + std::to_string(++next);
}

// The facade writes its address on every Instance() call; captured output
// is compared without those echoes.
inline const std::string& facadeAddress() {
  static const std::string text = [] {
    std::ostringstream address;
    address << static_cast<const void*>(OrvelPlatform::Instance());
    return address.str();
  }();
  return text;
}

// Captures standard output (file descriptor 1) for one scope.
class StdoutCapture {
public:
  StdoutCapture() {
    facadeAddress();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
  }
  ~StdoutCapture() {
    if (active_) finish();
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture on first use.
  const std::string& text() {
    if (active_) finish();
    return text_;
  }
  // The text split at line feeds; a last unterminated piece counts as a line.
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::string current;
    for (char c : text()) {
      if (c == '\n') {
        result.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) result.push_back(current);
    return result;
  }
  // The lines that begin with one of the prefixes, in order.
  std::vector<std::string> linesStartingWith(const std::vector<std::string>& prefixes) {
    std::vector<std::string> result;
    for (const std::string& line : lines())
      for (const std::string& prefix : prefixes)
        if (line.compare(0, prefix.size(), prefix) == 0) {
          result.push_back(line);
          break;
        }
    return result;
  }

private:
  void finish() {
    std::fflush(stdout);
    text_ = testing::internal::GetCapturedStdout();
    active_ = false;
    const std::string& address = facadeAddress();
    for (std::size_t at = text_.find(address); at != std::string::npos; at = text_.find(address))
      text_.erase(at, address.size());
  }

  bool active_ = true;
  std::string text_;
};

}  // namespace unit
