/*
 * Process-wide tallies are kept in one static block of relaxed atomics and turned into labelled
 * readings and a histogram. The counting paths add to that block, among them failed() and the
 * destructor of Propagation, while readings() and propagations() only load from it. Each value is
 * loaded on its own, so a result taken while other threads count is no snapshot of one instant.
 * The text tables are read by enumerator position, which ties their order to the enums of the
 * class.
 */
#include "PlatformCounters.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <algorithm>

#include "CorbaError.h"

namespace tavrin {

namespace {

// This table and those below follow the order of their enumerators. The loops in readings() run up
// to kCount, so a new enumerator without a text here would be read past the end of its table.
constexpr const char* kWhere[] = {"local", "remote"};
constexpr const char* kSide[] = {"sender", "receiver"};
constexpr const char* kDirection[] = {"sent", "received"};
constexpr const char* kFailure[] = {"unreachable", "timeout", "not_bound", "permission", "size", "other"};
constexpr const char* kRefusal[] = {"tls", "nesting", "size", "budget", "check"};
// Shared by token() and readings(), so a reason given elsewhere matches the label in the metrics.
constexpr const char* kDeadLetter[] = {"not_bound", "unreachable", "refused", "handler_failed",
                                       "check_unreachable"};

// Relaxed loading is enough because no other data is published through a count. The double is
// exact up to 2^53.
double valueOf(const std::atomic<std::uint64_t>& count) {
  return static_cast<double>(count.load(std::memory_order_relaxed));
}

}  // namespace

PlatformCounters::Counts PlatformCounters::counts;

// The argument must be a real reason: kCount would index one past the table.
const char* PlatformCounters::token(DeadLetter why) { return kDeadLetter[index(why)]; }

// The first match wins, so a TIMEOUT is counted as Timeout whatever isUnreachable would say of it.
// Each _downcast gives null when the exception is of another type.
PlatformCounters::Failure PlatformCounters::kindOf(const CORBA::Exception& exception) {
  if (CosNaming::NamingContext::NotFound::_downcast(&exception) != nullptr) return Failure::NotBound;
  if (CORBA::TIMEOUT::_downcast(&exception) != nullptr) return Failure::Timeout;
  if (CorbaError::isUnreachable(exception)) return Failure::Unreachable;
  if (CORBA::NO_PERMISSION::_downcast(&exception) != nullptr) return Failure::Permission;
  // The ORB refuses a message beyond the largest size with MARSHAL.
  if (CORBA::MARSHAL::_downcast(&exception) != nullptr) return Failure::Size;
  // Takes whatever the tests above leave, user exceptions other than NotFound included.
  return Failure::Other;
}

// Adds to exactly one kind per call, so the kinds add up to the number of failures reported here.
void PlatformCounters::failed(const CORBA::Exception& exception) {
  bump(counts.failures[index(kindOf(exception))]);
}

// Runs when the scope is left by an exception too, so such a propagation is timed like one that
// completes. The steady clock does not go back, which keeps the cast to unsigned below valid.
PlatformCounters::Propagation::~Propagation() {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
  const double seconds = static_cast<double>(micros) / 1e6;
  // Finds the first bound not below the duration, so a bound belongs to its own bucket: 5000
  // microseconds is 0.005 s and goes to index 1, 7000 goes to index 2 (0.01). 12 s is beyond every
  // bound and gives index 12, the extra last bucket.
  const auto bound = std::lower_bound(kPropagationBuckets.begin(), kPropagationBuckets.end(), seconds);
  bump(counts.propagationBuckets[static_cast<std::size_t>(bound - kPropagationBuckets.begin())]);
  // Summing whole microseconds as integers keeps rounding errors from building up. The bucket and
  // the sum are separate updates, so a reader may see one without the other.
  counts.propagationMicroseconds.fetch_add(static_cast<std::uint64_t>(micros), std::memory_order_relaxed);
}

// Readings of one family stand next to each other, and counts still at zero are listed too.
std::vector<PlatformCounters::Reading> PlatformCounters::readings(std::size_t actors) {
  std::vector<Reading> found;
  // The count comes by reference because an atomic cannot be copied. An empty label and value
  // stand for a reading without a label.
  const auto counter = [&](const char* family, const char* help, const char* label, const char* value,
                           const std::string& words, const Count& count) {
    found.push_back({family, help, Reading::Type::Counter, label, value, words, valueOf(count)});
  };
  // With i = 1 this reads messagesSent[1] and gives where="remote" and the words "messages sent,
  // remote".
  for (std::size_t i = 0; i < index(Where::kCount); ++i)
    counter("tavrin_messages_sent_total", "One-way messages sent, to an actor of this platform or another's.",
            "where", kWhere[i], std::string("messages sent, ") + kWhere[i], counts.messagesSent[i]);
  for (std::size_t i = 0; i < index(Where::kCount); ++i)
    counter("tavrin_messages_received_total",
            "One-way messages received, from an actor of this platform or another's.", "where", kWhere[i],
            std::string("messages received, ") + kWhere[i], counts.messagesReceived[i]);
  for (std::size_t i = 0; i < index(Direction::kCount); ++i)
    counter("tavrin_batches_total",
            "Ordered batches of one-way messages, one request each, sent to or received from another "
            "platform.",
            "direction", kDirection[i], std::string("batches ") + kDirection[i], counts.batches[i]);
  for (std::size_t i = 0; i < index(Side::kCount); ++i)
    counter("tavrin_checks_total", "Messages handed to a role representative to check.", "side", kSide[i],
            std::string("checks, ") + kSide[i] + " side", counts.checks[i]);
  counter("tavrin_role_answers_kept_total", "Role queries answered from a kept answer of another platform.",
          "", "", "role answers kept and used", counts.roleAnswersKept);
  counter("tavrin_role_answers_asked_total", "Role answers asked of another platform to keep.", "", "",
          "role answers asked", counts.roleAnswersAsked);
  for (std::size_t i = 0; i < index(Failure::kCount); ++i)
    counter("tavrin_call_failures_total", "Calls to another process that failed, by kind.", "kind",
            kFailure[i], std::string("call failures, ") + kFailure[i], counts.failures[i]);
  for (std::size_t i = 0; i < index(Refusal::kCount); ++i)
    counter("tavrin_refusals_total", "Messages and names the platform refused, by reason.", "reason",
            kRefusal[i], std::string("refusals, ") + kRefusal[i], counts.refusals[i]);
  for (std::size_t i = 0; i < index(DeadLetter::kCount); ++i)
    counter("tavrin_dead_letters_total", "One-way messages that could not be delivered, by reason.", "reason",
            kDeadLetter[i], std::string("dead letters, ") + kDeadLetter[i], counts.deadLetters[i]);
  counter("tavrin_lock_waits_total", "State locks taken only after waiting for another holder.", "", "",
          "lock waits", counts.lockWaits);
  counter("tavrin_lease_expiries_total", "State locks let go because their lease ran out.", "", "",
          "lease expiries", counts.leaseExpiries);
  counter("tavrin_repairs_total", "Representatives brought up to date with the state they had missed.", "",
          "", "repairs", counts.repairs);
  // This gauge and the upcalls below are signed, as callers change them by positive or negative
  // amounts, so valueOf, which takes an unsigned Count, does not fit them.
  found.push_back({"tavrin_in_flight_bytes", "Bytes of received messages being worked on now.",
                   Reading::Type::Gauge, "", "", "in-flight bytes",
                   static_cast<double>(counts.inFlightBytes.load(std::memory_order_relaxed))});
  // Not held in counts: the caller passes the number in.
  found.push_back({"tavrin_actors", "Actors of this platform.", Reading::Type::Gauge, "", "", "actors",
                   static_cast<double>(actors)});
  found.push_back({"tavrin_orb_upcalls_in_progress",
                   "Requests from other processes being served now, each on a "
                   "thread of the ORB's pool.",
                   Reading::Type::Gauge, "", "", "upcalls in progress",
                   static_cast<double>(counts.upcalls.load(std::memory_order_relaxed))});
  return found;
}

// Turns the separate bucket counts into running totals as it loads them.
PlatformCounters::Histogram PlatformCounters::propagations() {
  Histogram histogram{"tavrin_propagation_duration_seconds",
                      "How long each propagation of a state to the representatives took.",
                      {},
                      0,
                      0};
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < counts.propagationBuckets.size(); ++i) {
    total += counts.propagationBuckets[i].load(std::memory_order_relaxed);
    // The last bucket has no bound, so it adds to the total only. With 3, 0 and 2 in the first
    // three buckets and 1 in the last, cumulative is 3, 3, 5 and stays 5, while count becomes 6.
    if (i < kPropagationBuckets.size()) histogram.cumulative.push_back(total);
  }
  // Taken from the same loads as the buckets, so the count cannot fall below the last cumulative
  // value, even while other threads add.
  histogram.count = total;
  histogram.sumSeconds =
      static_cast<double>(counts.propagationMicroseconds.load(std::memory_order_relaxed)) / 1e6;
  return histogram;
}

}  // namespace tavrin
